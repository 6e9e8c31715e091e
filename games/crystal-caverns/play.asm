; Play: input, the player and the exits, the enemies, touching, collecting, and the panel.

; A = the controls held, Kempston layout (bit 0 right, 1 left, 2 down, 3 up, 4 fire; 1 =
; held): Q/A/O/P and SPACE on the keyboard, or a Kempston joystick. 0 while input is off.
read_input:
        ld a,(input_enabled)
        or a
        ret z
        ld c,0
        ld a,0DFh               ; half-row Y U I O P
        in a,(0FEh)
        rra
        jr c,_no_p
        set IN_RIGHT,c
_no_p:
        rra
        jr c,_no_o
        set IN_LEFT,c
_no_o:
        ld a,0FDh               ; half-row G F D S A
        in a,(0FEh)
        rra
        jr c,_no_a
        set IN_DOWN,c
_no_a:
        ld a,0FBh               ; half-row T R E W Q
        in a,(0FEh)
        rra
        jr c,_no_q
        set IN_UP,c
_no_q:
        ld a,7Fh                ; half-row B N M SYMBOL-SHIFT SPACE
        in a,(0FEh)
        rra
        jr c,_no_space
        set IN_FIRE,c
_no_space:
        in a,(1Fh)              ; Kempston joystick
        ld b,a
        and 0E0h                ; without an interface the port floats high: ignore it
        jr nz,_done
        ld a,b
        or c
        ld c,a
_done:
        ld a,c
        ret

; Moves the player by the controls, one axis at a time so that it slides along walls, and
; leaves the room when it walks out through a doorway.
move_player:
        ld a,(player_enabled)
        or a
        ret z
        ld hl,invulnerable
        ld a,(hl)
        or a
        jr z,_timer
        dec (hl)
_timer:
        ld hl,grace
        ld a,(hl)
        or a
        jr z,_input
        dec (hl)
_input:
        call read_input
        ld (move_bits),a
        xor a
        ld (moved),a
        ld ix,player
        ld a,(move_bits)
        bit IN_LEFT,a
        jr z,_not_left
        ld a,2
        ld (player_facing),a
        ld a,(ix+S_X)
        sub PLAYER_SPEED
        jp c,exit_left
        call try_x
        jr _vertical
_not_left:
        bit IN_RIGHT,a
        jr z,_vertical
        xor a
        ld (player_facing),a
        ld a,(ix+S_X)
        add a,PLAYER_SPEED
        ld e,a
        ld a,(room_max_x)
        cp e
        jp c,exit_right
        ld a,e
        call try_x
_vertical:
        ld a,(move_bits)
        bit IN_UP,a
        jr z,_not_up
        ld a,(ix+S_Y)
        sub PLAYER_SPEED
        jp c,exit_up
        call try_y
        jr _picture
_not_up:
        bit IN_DOWN,a
        jr z,_picture
        ld a,(ix+S_Y)
        add a,PLAYER_SPEED
        cp MAX_Y + 1
        jp nc,exit_down
        call try_y
_picture:
        ld a,(moved)            ; the legs move every fourth frame of walking
        or a
        jr z,_still
        ld hl,walk_count
        inc (hl)
_still:
        ld a,(walk_count)
        rrca
        rrca
        and 1
        ld b,a
        ld a,(player_facing)
        add a,b
        ld (ix+S_GFX),a
        ret

; Moves the player to x = A unless rock is in the way; then it may slide round the corner.
try_x:
        ld b,a
        ld c,(ix+S_Y)
        call box_blocked
        jr nz,slide_y
        ld (ix+S_X),b
        ld a,1
        ld (moved),a
        ret

; Moves the player to y = A unless rock is in the way; then it may slide round the corner.
try_y:
        ld c,a
        ld b,(ix+S_X)
        call box_blocked
        jr nz,slide_x
move_y:
        ld (ix+S_Y),c
        ld a,1
        ld (moved),a
        ret

; The player could not move to x = B. If the way is open a few pixels higher or lower, it
; steps towards that opening instead, so that passages and doorways are easy to walk into.
CORNER          equ 6           ; pixels
slide_y:
        ld a,2
_probe:
        ld (slide_offset),a
        ld c,a
        ld a,(ix+S_Y)
        sub c
        jr c,_lower
        ld c,a
        call box_blocked
        ld c,-PLAYER_SPEED
        jr z,_step
_lower:
        ld a,(slide_offset)
        ld c,a
        ld a,(ix+S_Y)
        add a,c
        cp MAX_Y + 1
        jr nc,_further
        ld c,a
        call box_blocked
        ld c,PLAYER_SPEED
        jr z,_step
_further:
        ld a,(slide_offset)
        add a,2
        cp CORNER + 1
        jr c,_probe
        ret
_step:
        ld a,(ix+S_Y)
        add a,c
        ld c,a
        ld b,(ix+S_X)
        call box_blocked
        ret nz
        jr move_y

; The same for a vertical move to y = C: look a few pixels to the left and right.
slide_x:
        ld a,2
_probe:
        ld (slide_offset),a
        ld b,a
        ld a,(ix+S_X)
        sub b
        jr c,_right
        ld b,a
        call box_blocked
        ld b,-PLAYER_SPEED
        jr z,_step
_right:
        ld a,(slide_offset)
        ld b,a
        ld a,(room_max_x)
        ld e,a
        ld a,(ix+S_X)
        add a,b
        cp e
        jr z,_test
        jr nc,_further
_test:
        ld b,a
        call box_blocked
        ld b,PLAYER_SPEED
        jr z,_step
_further:
        ld a,(slide_offset)
        add a,2
        cp CORNER + 1
        jr c,_probe
        ret
_step:
        ld a,(ix+S_X)
        add a,b
        ld b,a
        ld c,(ix+S_Y)
        call box_blocked
        ret nz
        ld (ix+S_X),b
        ld a,1
        ld (moved),a
        ret

; NZ if a 16 x 16 box at room-local (x B, y C) overlaps a solid cell. Keeps BC.
box_blocked:
        push bc
        ld a,c
        and 7
        ld d,2                  ; D = cell rows covered
        jr z,_rows
        inc d
_rows:
        ld a,b
        and 7
        ld e,2                  ; E = cell columns covered
        jr z,_columns
        inc e
_columns:
        ld a,c
        and 0F8h
        ld l,a
        ld h,0
        add hl,hl
        add hl,hl               ; (y / 8) * 32
        ld a,b
        rrca
        rrca
        rrca
        and 1Fh
        ld c,a
        ld b,0
        add hl,bc
        ld bc,ROOM_MAP
        add hl,bc
_row:
        push hl
        ld b,e
_cell:
        ld a,(hl)
        or a
        jr nz,_blocked
        inc hl
        djnz _cell
        pop hl
        ld bc,32
        add hl,bc
        dec d
        jr nz,_row
        pop bc
        xor a
        ret
_blocked:
        pop hl
        pop bc
        ret

; The exits. Each names the neighbour in next_room, puts the player at the matching doorway
; of that room and asks the main loop to enter it (exit_pending). Doorways only exist where
; there is a neighbour, but a missing neighbour simply keeps the player where it is.
exit_left:
        call current_column
        or a
        ret z
        ld a,(cur_room)
        dec a
        call room_present
        ret z
        ld (next_room),a
        call room_max_x_of
        ld (player + S_X),a
        jr exit_taken
exit_right:
        call current_column
        cp MAP_COLUMNS - 1
        ret z
        ld a,(cur_room)
        inc a
        call room_present
        ret z
        ld (next_room),a
        xor a
        ld (player + S_X),a
        jr exit_taken
exit_up:
        ld a,(cur_room)
        sub MAP_COLUMNS
        ret c
        call room_present
        ret z
        ld (next_room),a
        ld a,MAX_Y
        ld (player + S_Y),a
        jr exit_taken
exit_down:
        ld a,(cur_room)
        add a,MAP_COLUMNS
        call room_present
        ret z
        ld (next_room),a
        xor a
        ld (player + S_Y),a
exit_taken:
        ld a,1
        ld (exit_pending),a
        ret

; A = cur_room's column on the map.
current_column:
        ld a,(cur_room)
_column:
        sub MAP_COLUMNS
        jr nc,_column
        add a,MAP_COLUMNS
        ret

; NZ if A is the number of a room (not a hole, not off the map). Keeps A.
room_present:
        ld e,a
        cp ROOM_CELLS
        jr nc,_absent
        ld hl,room_table
        ld d,0
        add hl,de
        add hl,de
        ld a,(hl)
        inc hl
        or (hl)
        ld a,e
        ret
_absent:
        xor a
        ld a,e
        ret

; Moves every enemy one step along its axis, turning round at the ends of its range, and
; flaps its wings (or legs, or hem).
move_enemies:
        ld a,(enemy_count)
        or a
        ret z
        ld b,a
        ld ix,enemy_list
_enemy:
        push bc
        ld a,(ix+S_AXIS)
        or a
        ld a,(ix+S_VEL)
        jr nz,_vertical
        add a,(ix+S_X)
        call bounce
        ld (ix+S_X),a
        jr _picture
_vertical:
        add a,(ix+S_Y)
        call bounce
        ld (ix+S_Y),a
_picture:
        ld a,(frame_counter)
        rrca
        rrca
        add a,b                 ; neighbours flap out of step
        and 1
        ld c,a
        ld a,(ix+S_KIND)
        add a,a
        add a,4
        add a,c
        ld (ix+S_GFX),a
        ld de,SPRITE_SIZE
        add ix,de
        pop bc
        djnz _enemy
        ret

; A = the proposed position of enemy IX; keeps it in range, reversing it at either end.
bounce:
        cp (ix+S_MIN)
        jr c,_low
        cp (ix+S_MAX)
        ret z
        ret c
        ld a,(ix+S_MAX)
        jr _turn
_low:
        ld a,(ix+S_MIN)
_turn:
        push af
        ld a,(ix+S_VEL)
        neg
        ld (ix+S_VEL),a
        pop af
        ret

; Costs a life if the player touches an enemy.
check_enemies:
        ld a,(player_enabled)
        or a
        ret z
        ld a,(enemies_harmful)
        or a
        ret z
        ld a,(invulnerable)
        ld b,a
        ld a,(grace)
        or b
        ret nz
        ld a,(enemy_count)
        or a
        ret z
        ld b,a
        ld ix,enemy_list
_enemy:
        ld a,(player + S_X)
        sub (ix+S_X)
        jr nc,_dx
        neg
_dx:
        cp HIT_DISTANCE
        jr nc,_miss
        ld a,(player + S_Y)
        sub (ix+S_Y)
        jr nc,_dy
        neg
_dy:
        cp HIT_DISTANCE
        jr c,player_hit
_miss:
        ld de,SPRITE_SIZE
        add ix,de
        djnz _enemy
        ret

; The player has been touched: one life less (lives_loss), back to where it came in.
player_hit:
        ld a,(lives_loss)
        ld b,a
        ld a,(lives)
        sub b
        jr nc,_lives
        xor a
_lives:
        ld (lives),a
        ld hl,sfx_hurt
        call start_sound
        ld a,(lives)
        or a
        jr nz,_respawn
        ld a,PLAY_LOST
        ld (play_state),a
        ret
_respawn:
        ld a,(entry_x)
        ld (player + S_X),a
        ld a,(entry_y)
        ld (player + S_Y),a
        ld a,RESPAWN_GRACE
        ld (invulnerable),a
        ret

; Collects the room's crystal when the player reaches it; the last one wins the game.
check_crystal:
        ld a,(player_enabled)
        or a
        ret z
        ld a,(crystal_shown)
        or a
        ret z
        ld a,(crystal_x)
        ld b,a
        ld a,(player + S_X)
        sub b
        jr nc,_dx
        neg
_dx:
        cp HIT_DISTANCE
        ret nc
        ld a,(crystal_y)
        ld b,a
        ld a,(player + S_Y)
        sub b
        jr nc,_dy
        neg
_dy:
        cp HIT_DISTANCE
        ret nc
        ld a,(cur_room)
        ld e,a
        ld d,0
        ld hl,crystal_table
        add hl,de
        ld (hl),1
        xor a
        call put_crystal
        ld hl,sfx_crystal
        call start_sound
        call update_panel
        call count_crystals
        cp CRYSTAL_TOTAL
        ret c
        ld a,PLAY_WON
        ld (play_state),a
        ret

; Brings the screen in line with crystal_table, which a host may have changed: this room's
; crystal appears or goes, and the panel counts what the table holds.
sync_crystals:
        ld a,(cur_room)
        call crystal_taken
        ld a,0
        jr nz,_want
        inc a
_want:
        ld hl,crystal_shown
        cp (hl)
        call nz,put_crystal
        jp update_panel

; A = the number of crystals collected.
count_crystals:
        ld hl,crystal_table
        ld b,ROOM_CELLS
        ld c,0
_room:
        ld a,(hl)
        or a
        jr z,_next
        inc c
_next:
        inc hl
        djnz _room
        ld a,c
        ret

; ------------------------------------------------------------------------------------------
; The status panel, character rows 20-23
; ------------------------------------------------------------------------------------------
PANEL_PAPER     equ BRIGHT + BLUE * 8 + WHITE
NAME_ATTR       equ BRIGHT + BLUE * 8 + YELLOW
HEART_ATTR      equ BRIGHT + BLUE * 8 + RED
COUNT_ATTR      equ BRIGHT + BLUE * 8 + YELLOW
LIVES_COLUMN    equ 7
COUNT_COLUMN    equ 26

; Draws the panel's fixed parts.
draw_panel:
        ld hl,panel_script
        jp run_script

; Writes the room's name, centred, in the panel.
draw_room_name:
        ld b,PANEL_ROW + 1
        ld d," "
        ld e,PANEL_PAPER
        ld l,e
        call fill_row
        ld hl,(room_ptr)
        ld a,(hl)
        inc hl
        ld h,(hl)
        ld l,a
        ld a,NAME_ATTR
        ld (text_attr),a
        ld b,PANEL_ROW + 1
        ld c,CENTRE
        jp print_text

; Redraws the lives and the crystal count if they changed since last shown.
update_panel:
        ld a,(lives)
        ld hl,shown_lives
        cp (hl)
        call nz,draw_lives
        call count_crystals
        ld hl,shown_crystals
        cp (hl)
        ret z
        ld (hl),a
        push af
        ld a,COUNT_ATTR
        ld (text_attr),a
        pop af
        ld b,PANEL_ROW + 2
        ld c,COUNT_COLUMN
        jp print_two_digits

; Shows A lives as hearts (HL = shown_lives).
draw_lives:
        ld (hl),a
        ld e,a
        ld d,START_LIVES
        ld b,PANEL_ROW + 2
        ld c,LIVES_COLUMN
        ld a,HEART_ATTR
        ld (text_attr),a
_slot:
        push de
        ld a,e
        or a
        ld a,CH_HEART
        jr nz,_draw
        ld a," "
_draw:
        call draw_char
        pop de
        ld a,e
        or a
        jr z,_empty
        dec e
_empty:
        inc c
        dec d
        jr nz,_slot
        ret

move_bits:      defb 0
slide_offset:   defb 0
moved:          defb 0
walk_count:     defb 0

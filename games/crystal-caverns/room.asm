; Entering and drawing rooms: the one routine every exit goes through, the room's cells and
; collision map, its enemies and its crystal.

; Enters room next_room: draws it with its enemies, crystal and panel line and puts the sprites
; on the screen. The player's position has already been set by whoever asked for the room.
room_change:
hook_room_change:
        ld a,(next_room)
        ld (cur_room),a
        xor a
        ld (exit_pending),a
        call forget_sprites     ; the old screen goes, and with it every sprite on it
        call draw_room
        call setup_enemies
        ld a,(cur_room)
        call crystal_taken
        ld a,0
        jr nz,_put
        inc a
_put:
        call put_crystal
        call draw_room_name
        ld a,0FFh
        ld (shown_lives),a
        ld (shown_crystals),a
        call update_panel
        ld a,(player + S_X)
        ld (entry_x),a
        ld a,(player + S_Y)
        ld (entry_y),a
        ld a,ENTRY_GRACE
        ld (grace),a
        call draw_sprites
hook_draw_done:
        ret                     ; the room is complete on the screen

; HL = the record of room A (the start room's for a number that has no room).
room_record:
        cp ROOM_CELLS
        jr nc,_none
        add a,a
        ld l,a
        ld h,0
        ld de,room_table
        add hl,de
        ld a,(hl)
        inc hl
        ld h,(hl)
        ld l,a
        or h
        ret nz
_none:
        ld hl,room_07
        ret

; A = the width in pixels, less one sprite, of room A: the largest x a sprite can have there.
room_max_x_of:
        call room_record
        inc hl
        inc hl
        ld a,(hl)
        cp WIDE_WIDTH
        ld a,MAX_X_NORMAL
        ret nz
        ld a,MAX_X_WIDE
        ret

; Draws room cur_room over the play area and builds ROOM_MAP and ATTR_SHADOW.
draw_room:
        ld a,(cur_room)
        call room_record
        ld (room_ptr),hl
        inc hl
        inc hl
        ld a,(hl)               ; width in cells
        inc hl
        ld (room_width),a
        ld c,NORMAL_LEFT
        ld d,MAX_X_NORMAL
        cp WIDE_WIDTH
        jr nz,_narrow
        ld c,0
        ld d,MAX_X_WIDE
_narrow:
        ld a,c
        ld (room_left),a
        add a,a
        add a,a
        add a,a
        ld (room_left_px),a
        ld a,d
        ld (room_max_x),a
        ld de,room_colours      ; rock face, deep rock, formation, pebbles
        ld bc,4
        ldir
        ld a,FLOOR_ATTR
        ld (de),a
        ld a,(hl)               ; crystal cell
        inc hl
        add a,a
        add a,a
        add a,a
        ld (crystal_x),a
        ld a,(hl)
        inc hl
        add a,a
        add a,a
        add a,a
        ld (crystal_y),a
        ld (room_enemy_data),hl
        ld a,(hl)               ; skip the enemies: 7 bytes each
        inc hl
        ld b,a
        add a,a
        add a,a
        add a,a
        sub b
        ld e,a
        ld d,0
        add hl,de
        ld (cell_ptr),hl
        call resolve_kinds
        ld a,(room_left)        ; each row: rock, the room's cells, rock
        ld b,a
        ld a,(room_width)
        add a,b
        neg
        add a,32
        ld (room_right_rock),a
        ld ix,ROOM_MAP
        exx
        ld hl,(cell_ptr)        ; HL' walks through the room's cells
        exx
        ld b,0
_row:
        push bc
        ld c,0
        call cell_address       ; DE = the row's pixels, HL = its colours
        call attr_address
        ld a,(room_left)
        call draw_rock
        ld a,(room_width)
        call draw_cells
        ld a,(room_right_rock)
        call draw_rock
        ld a,(room_width)       ; ROOM_MAP rows are 32 cells apart
        neg
        add a,32
        ld c,a
        ld b,0
        add ix,bc
        pop bc
        inc b
        ld a,b
        cp ROOM_HEIGHT
        jr nz,_row
        ret

; Fills resolved_kinds from cell_kinds with the current room's colours.
resolve_kinds:
        ld hl,cell_kinds
        ld de,resolved_kinds
        ld b,CELL_KINDS
_kind:
        ld a,(hl)               ; solid
        ld (de),a
        inc hl
        inc de
        push hl
        ld a,(hl)               ; colour: which of room_colours
        ld hl,room_colours
        add a,l
        ld l,a
        jr nc,_colour
        inc h
_colour:
        ld a,(hl)
        ld (de),a
        pop hl
        inc hl
        inc de
        ldi                     ; tile
        ldi
        inc bc                  ; (ldi counted BC down)
        inc bc
        djnz _kind
        ret

; Draws A cells of deep rock from DE (pixels) and HL (colours) on. Advances DE and HL.
draw_rock:
        or a
        ret z
        ld c,a
        ld a,(room_colours + 1)
        ld b,a
_cell:
        ld (hl),b               ; the colour, on the screen and in the shadow copy
        inc h
        inc h
        inc h
        ld (hl),b
        dec h
        dec h
        dec h
        inc hl
        push hl
        push de
        ld hl,tile_deep_rock
        call copy_tile
        pop de
        pop hl
        inc e
        dec c
        jr nz,_cell
        ret

; Draws A of the room's cells (the next ones at HL') from DE (pixels) and HL (colours) on,
; and records them in ROOM_MAP from IX on. Advances DE, HL, HL' and IX.
draw_cells:
        ld c,a
_cell:
        exx
        ld a,(hl)
        inc hl
        exx
        sub FIRST_CELL_CHARACTER
        cp CELL_KINDS
        jr c,_known
        ld a,"." - FIRST_CELL_CHARACTER
_known:
        add a,a
        add a,a
        push hl
        add a,LOW resolved_kinds
        ld l,a
        ld h,HIGH resolved_kinds
        ld a,(hl)               ; solid or not
        ld (ix+0),a
        inc ix
        inc l
        ld b,(hl)               ; colour
        inc l
        ld a,(hl)               ; tile
        inc l
        ld h,(hl)
        ld l,a
        ex (sp),hl
        ld (hl),b               ; the colour, on the screen and in the shadow copy
        inc h
        inc h
        inc h
        ld (hl),b
        dec h
        dec h
        dec h
        inc hl
        ex (sp),hl
        push de
        call copy_tile
        pop de
        pop hl
        inc e
        dec c
        jr nz,_cell
        ret

; Copies the 8 x 8 tile at HL (or blank, for HL = 0) into the cell whose top line is at DE.
copy_tile:
        ld a,h
        or l
        jr z,_blank
        ld a,(hl)
        ld (de),a
        inc hl
        inc d
        ld a,(hl)
        ld (de),a
        inc hl
        inc d
        ld a,(hl)
        ld (de),a
        inc hl
        inc d
        ld a,(hl)
        ld (de),a
        inc hl
        inc d
        ld a,(hl)
        ld (de),a
        inc hl
        inc d
        ld a,(hl)
        ld (de),a
        inc hl
        inc d
        ld a,(hl)
        ld (de),a
        inc hl
        inc d
        ld a,(hl)
        ld (de),a
        ret
_blank:
        ld (de),a
        inc d
        ld (de),a
        inc d
        ld (de),a
        inc d
        ld (de),a
        inc d
        ld (de),a
        inc d
        ld (de),a
        inc d
        ld (de),a
        inc d
        ld (de),a
        ret

; Cell characters from "#" to ".": solid or not, which of room_colours, and the tile (0 for
; an empty cell). Characters outside that range draw as floor.
FIRST_CELL_CHARACTER equ "#"
CELL_KINDS      equ "." - "#" + 1
cell_kinds:
        defb 1, 0               ; #  rock face
        defw tile_rock_face
        defb 0, 4               ; $  (floor)
        defw 0
        defb 1, 1               ; %  deep rock
        defw tile_deep_rock
        defb 0, 4               ; &  (floor)
        defw 0
        defb 0, 4               ; '  (floor)
        defw 0
        defb 0, 4               ; (  (floor)
        defw 0
        defb 0, 4               ; )  (floor)
        defw 0
        defb 1, 2               ; *  crystal formation
        defw tile_formation
        defb 0, 4               ; +  (floor)
        defw 0
        defb 0, 3               ; ,  pebbles
        defw tile_pebbles
        defb 0, 4               ; -  (floor)
        defw 0
        defb 0, 4               ; .  floor
        defw 0

; Loads the enemies of cur_room from its record, unless enemy_state already holds them.
setup_enemies:
        ld a,(enemies_room)
        ld b,a
        ld a,(cur_room)
        cp b
        ret z
        ld (enemies_room),a
        ld hl,(room_enemy_data)
        ld a,(hl)
        inc hl
        cp MAX_ENEMIES + 1
        jr c,_count
        ld a,MAX_ENEMIES
_count:
        ld (enemy_count),a
        or a
        ret z
        ld b,a
        ld ix,enemy_list
_enemy:
        ld a,(hl)
        inc hl
        ld (ix+S_KIND),a
        add a,a
        add a,4
        ld (ix+S_GFX),a
        push hl
        ld e,(ix+S_KIND)
        ld d,0
        ld hl,enemy_colours
        add hl,de
        ld a,(hl)
        ld (ix+S_ATTR),a
        pop hl
        ld a,(hl)
        inc hl
        ld (ix+S_AXIS),a
        ld a,(hl)
        inc hl
        ld (ix+S_X),a
        ld a,(hl)
        inc hl
        ld (ix+S_Y),a
        ld a,(hl)
        inc hl
        ld (ix+S_MIN),a
        ld a,(hl)
        inc hl
        ld (ix+S_MAX),a
        ld a,(hl)
        inc hl
        ld (ix+S_VEL),a
        ld (ix+S_SHOWN),0
        ld de,SPRITE_SIZE
        add ix,de
        djnz _enemy
        ret

enemy_colours:
        defb BRIGHT + MAGENTA   ; bat
        defb BRIGHT + WHITE     ; spider
        defb BRIGHT + CYAN      ; ghost
        defb BRIGHT + GREEN     ; slime
        defb BRIGHT + YELLOW    ; spark

; NZ if the crystal of room A has been collected.
crystal_taken:
        ld e,a
        ld d,0
        ld hl,crystal_table
        add hl,de
        ld a,(hl)
        or a
        ret

; Draws the room's crystal (A = 1) or clears its cells (A = 0). Call with no sprites shown.
put_crystal:
        ld (crystal_shown),a
        neg                     ; 1 -> 0FFh, 0 -> 0: a mask for the picture
        ld c,a
        ld a,(crystal_x)
        rrca
        rrca
        rrca
        and 1Fh
        ld b,a
        ld a,(room_left)
        add a,b
        ld (crystal_column),a
        ld a,(crystal_y)
        ld l,a
        ld h,0
        add hl,hl
        ld de,row_table
        add hl,de
        ld de,crystal_picture
        ld b,16
_row:
        push hl
        ld a,(hl)
        inc hl
        ld h,(hl)
        ld l,a
        ld a,(crystal_column)
        add a,l
        ld l,a
        ld a,(de)
        and c
        ld (hl),a
        inc de
        inc l
        ld a,(de)
        and c
        ld (hl),a
        inc de
        pop hl
        inc hl
        inc hl
        djnz _row
        ld a,FLOOR_ATTR
        inc c
        jr nz,_colour
        ld a,(crystal_colours)
_colour:
        ; fall through

; Colours the crystal's four cells with A (on the screen and in ATTR_SHADOW).
colour_crystal:
        push af
        ld a,(crystal_y)
        rrca
        rrca
        rrca
        and 1Fh
        ld b,a
        ld a,(crystal_column)
        ld c,a
        call attr_address
        pop af
        ld b,2
_row:
        ld (hl),a
        inc l
        ld (hl),a
        inc h
        inc h
        inc h
        ld (hl),a
        dec l
        ld (hl),a
        dec h
        dec h
        dec h
        ld de,32
        add hl,de
        djnz _row
        ret

; Makes the crystal glitter: a new colour every four frames.
animate_crystal:
        ld a,(crystal_shown)
        or a
        ret z
        ld a,(frame_counter)
        and 3
        ret nz
        ld a,(frame_counter)
        rrca
        rrca
        and 7
        ld e,a
        ld d,0
        ld hl,crystal_colours
        add hl,de
        ld a,(hl)
        jp colour_crystal

crystal_colours:
        defb BRIGHT + CYAN, BRIGHT + WHITE, BRIGHT + CYAN, BRIGHT + MAGENTA
        defb BRIGHT + WHITE, BRIGHT + YELLOW, BRIGHT + CYAN, BRIGHT + GREEN

room_colours:   defs 5          ; rock face, deep rock, formation, pebbles, floor
room_enemy_data: defw 0         ; the enemy count in the room's record
cell_ptr:       defw 0
room_right_rock: defb 0
crystal_column: defb 0

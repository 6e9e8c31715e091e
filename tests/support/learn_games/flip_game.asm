; A small flip-screen game for the room learner's tests: six rooms on a 3 x 2 grid (room number
; = row * 3 + column), a player block walked by four keys, one enemy block per room and a
; three-digit counter on the bottom line that ticks every frame. Rooms are drawn in colour
; cells (attributes) over an empty bitmap; the counter is drawn in bitmap glyphs.
;
; Assembled by pasmo with these labels given on its command line (--equ NAME=VALUE):
;   DRAW_MODE  0: a room is drawn in one frame; 1: the screen is cleared to black, then the room
;              is drawn two rows a frame; 2: the next room slides in from the side it is entered by
;   LOOK_ALIKE 1: room 2 looks exactly like room 0
;   KEYS       0: Q A O P; 1: 7 6 5 8 (cursor keys); 2: K M Z X  (up, down, left, right);
;              3: a Kempston joystick, no keys
;   STILL      1: the first room is drawn and nothing on the screen changes after that
;   REDRAW     1: every frame recolours the whole screen (nothing to learn)
;   GRAVITY    1: with no key held the player falls (down, and through the bottom doorway)
;   PLAY_ROWS  the rows of the rooms' play area (22: all but the counter's line and the one
;              above it); above and below it down to the counter's line, a status panel
;   PLAY_TOP   the screen row the play area starts at (0); the player's and rooms' rows are
;              counted from it
;   PLAY_LEFT, PLAY_COLS  the columns of the play area (0, 32: the screen's width); the cells
;              either side of it stay black
;   COLS       the grid's columns (3: a 3 x 2 grid; 2: a 2 x 3 grid; room = row * COLS + column)
;   SPARSE     1: rooms are a few blocks on black, with no walls round the edge
;   ENTRY      1: the game keeps where the player entered the room shown, as a screen address
;   NAME       1: the room's name (three digits) in the status panel's last row, under its stripes
;   BUSY       1: five rows of conveyor belts across every room whose pixels turn every frame, and
;              an item that flickers (in pixels: its colours are the room's)
;   DEATH      1: touching the enemy loses a life: the play area is shown in other colours (each
;              cell's ink and paper inverted) for 16 frames, then black for 6, then the room is drawn
;              again with the player where it came in; the lives left in the bottom line's last cells;
;              2: the same, but the play area goes black at once, for 30 frames
;   HUE        1: every room has the same blocks at the same places over the same pixels (stripes
;              over the whole screen); rooms differ only in the colours of their floor or walls;
;              2: the same without the stripes (no pixels at all)
;   SCROLL     1: a message scrolls one pixel a frame through a row of the status panel and a timer
;              bar shrinks one pixel every second frame, refilled when empty (PLAY_ROWS 14 only);
;              2: only the timer bar, in the row under the rooms (PLAY_ROWS 22 only)
; Every room has doorways in the middle of all four walls; walking into one at the edge of the
; grid does nothing. The room variable is cur_room.

ROOMS           equ 6
GRID_COLS       equ COLS                        ; the grid, for the tests
GRID_ROWS       equ ROOMS / COLS
ROOM_ROWS       equ PLAY_ROWS
PLAY_RIGHT      equ PLAY_LEFT + PLAY_COLS - 1   ; the play area's last column
PLAY_ATTR       equ 5800h + 32 * PLAY_TOP       ; the colours of its first row
ROOM_TOP        equ PLAY_TOP
PX_MIN          equ PLAY_LEFT                   ; the player's columns and rows
PX_MAX          equ PLAY_RIGHT - 1
PY_MAX          equ PLAY_ROWS - 2
DOOR_COL        equ 15                          ; the player's column in the top and bottom doorways
DOOR_ROW        equ PLAY_ROWS / 2 - 1           ; its row in the side ones
ENEMY_ROW       equ PLAY_ROWS - 5
        if PLAY_ROWS >= 20
BLOCK1_ROW      equ 3
BLOCK1_H        equ 4
BLOCK2_ROW      equ 13
BLOCK2_H        equ 3
        else
BLOCK1_ROW      equ 1
BLOCK1_H        equ 3
BLOCK2_ROW      equ DOOR_ROW + 3
BLOCK2_H        equ 2
        endif
        if PLAY_COLS >= 32
BLOCK2_COL      equ 20
        else
BLOCK2_COL      equ DOOR_COL + 3                ; right of the top and bottom doorways' way
        endif
BUF             equ 0A000h      ; the room shown: one attribute per cell of rows 0-21
NEWBUF          equ 0A400h      ; the room being entered
PLAYER_ATTR     equ 07Fh        ; bright white
ENEMY_ATTR      equ 050h        ; bright red
STATUS_ATTR     equ 007h        ; white on black

        if KEYS = 0
UP_ROW  equ 0FBh
UP_BIT  equ 01h
DOWN_ROW equ 0FDh
DOWN_BIT equ 01h
LEFT_ROW equ 0DFh
LEFT_BIT equ 02h
RIGHT_ROW equ 0DFh
RIGHT_BIT equ 01h
        endif
        if KEYS = 1
UP_ROW  equ 0EFh
UP_BIT  equ 08h
DOWN_ROW equ 0EFh
DOWN_BIT equ 10h
LEFT_ROW equ 0F7h
LEFT_BIT equ 10h
RIGHT_ROW equ 0EFh
RIGHT_BIT equ 04h
        endif
        if KEYS = 2
UP_ROW  equ 0BFh
UP_BIT  equ 04h
DOWN_ROW equ 07Fh
DOWN_BIT equ 04h
LEFT_ROW equ 0FEh
LEFT_BIT equ 02h
RIGHT_ROW equ 0FEh
RIGHT_BIT equ 04h
        endif

        org 8000h
start:
        di
        ld sp,0FD00h
        ld hl,0FE00h            ; interrupt mode 2: every vector points at 0FDFDh: EI, RETI
        ld (hl),0FDh
        ld de,0FE01h
        ld bc,256
        ldir
        ld hl,0FDFDh
        ld (hl),0FBh
        inc hl
        ld (hl),0EDh
        inc hl
        ld (hl),04Dh
        ld a,0FEh
        ld i,a
        im 2
        ld hl,4000h             ; a clear screen
        ld de,4001h
        ld bc,6911
        ld (hl),0
        ldir
        if REDRAW
        ld hl,4000h
        ld de,4001h
        ld bc,6143
        ld (hl),055h
        ldir
        ei
redraw_loop:
        halt
        ld a,(frame)
        inc a
        ld (frame),a
        ld hl,5800h
        ld c,3
redraw_third:
        ld b,0
redraw_cell:
        ld (hl),a
        inc a
        inc hl
        djnz redraw_cell
        dec c
        jr nz,redraw_third
        jr redraw_loop
        endif

        ld hl,5AE0h             ; the bottom line's colours
        ld b,32
status_colour:
        ld (hl),STATUS_ATTR
        inc hl
        djnz status_colour
        if HUE = 1
        ld hl,4000h             ; the same pixels everywhere
        ld de,4001h
        ld bc,6143
        ld (hl),0AAh
        ldir
        endif
        if PLAY_ROWS < 22
        call draw_panel
        endif
        if SCROLL
        call clear_scroll_rows
        endif
        if DEATH
        ld a,(lives)
        ld de,50FCh
        call draw_glyph
        endif
        xor a
        ld (cur_room),a
        ld a,PX_MIN + 2
        ld (px),a
        ld a,DOOR_ROW
        ld (py),a
        call keep_way_in
        ld a,(cur_room)         ; the first room as every other is entered, without the show
        ld de,NEWBUF
        call build_room
        if ENTRY
        call keep_entry
        endif
        call show_room
        call draw_enemy
        call draw_player
        ei
main_loop:
        halt
        if STILL
        jr main_loop
        endif
        ld a,(frame)
        inc a
        ld (frame),a
        call tick_status
        if BUSY
        call conveyors
        endif
        if SCROLL = 1
        call scroll_message
        endif
        if SCROLL
        call timer_bar
        endif
        call erase_player
        call erase_enemy
        call move_enemy
        call move_player
        if DEATH
        call check_death
        endif
        call draw_enemy
        call draw_player
        jr main_loop

; ------------------------------------------------------------------------------------------
; The counter: three digits at the start of the bottom line, one more every frame.
tick_status:
        ld hl,digits
        ld b,3
_carry:
        inc (hl)
        ld a,(hl)
        cp 10
        jr c,_draw
        ld (hl),0
        inc hl
        djnz _carry
_draw:
        ld hl,digits + 2        ; hundreds first, in columns 1 to 3
        ld de,50E1h
        ld b,3
_digit:
        ld a,(hl)
        call draw_glyph
        inc e
        dec hl
        djnz _digit
        ret

; Digit A's glyph in the cell whose top bitmap line is at DE. Keeps BC, DE and HL.
draw_glyph:
        push bc
        push hl
        push de
        add a,a
        add a,a
        add a,a
        ld l,a
        ld h,0
        ld bc,glyphs
        add hl,bc
        ld b,8
_line:
        ld a,(hl)
        ld (de),a
        inc hl
        inc d
        djnz _line
        pop de
        pop hl
        pop bc
        ret

        if NAME
; The room's name in the panel's last row: three digits of its own, from column 20.
draw_name:
        ld a,(cur_room)
        ld e,a
        ld d,0
        ld hl,names
        add hl,de
        add hl,de
        add hl,de
        ld de,50C0h + 20
        ld b,3
_name:
        ld a,(hl)
        call draw_glyph
        inc e
        inc hl
        djnz _name
        ret
names:  defb 3, 1, 4,  1, 5, 9,  2, 6, 5,  3, 5, 8,  9, 7, 9,  3, 2, 3
        endif

; ------------------------------------------------------------------------------------------
; Keys: A = bits 0 right, 1 left, 2 down, 3 up (1 = held).
read_input:
        if KEYS = 3
        xor a
        in a,(1Fh)              ; the Kempston joystick has those bits already
        and 0Fh
        ret
        else
        ld c,0
        ld a,RIGHT_ROW
        in a,(0FEh)
        and RIGHT_BIT
        jr nz,_left
        set 0,c
_left:
        ld a,LEFT_ROW
        in a,(0FEh)
        and LEFT_BIT
        jr nz,_down
        set 1,c
_down:
        ld a,DOWN_ROW
        in a,(0FEh)
        and DOWN_BIT
        jr nz,_up
        set 2,c
_up:
        ld a,UP_ROW
        in a,(0FEh)
        and UP_BIT
        jr nz,_done
        set 3,c
_done:
        ld a,c
        ret
        endif

; The player moves one cell every second frame, one way at a time; walking through a doorway at
; the room's edge enters the neighbour.
move_player:
        ld a,(frame)
        and 1
        ret nz
        call read_input
        if GRAVITY
        or a
        jr nz,_held
        ld a,4                  ; nothing held: down it goes
_held:
        endif
        bit 1,a
        jp nz,go_left
        bit 0,a
        jp nz,go_right
        bit 3,a
        jp nz,go_up
        bit 2,a
        jp nz,go_down
        ret
go_left:
        ld a,(px)
        cp PX_MIN
        jr z,_exit
        dec a
        ld b,a
        ld a,(py)
        ld c,a
        call blocked
        ret nz
        ld a,b
        ld (px),a
        ret
_exit:
        call room_column
        or a
        ret z
        ld a,PX_MAX
        ld (px),a
        ld a,1
        ld (dir),a
        ld a,(cur_room)
        dec a
        jp room_change
go_right:
        ld a,(px)
        cp PX_MAX
        jr z,_exit
        inc a
        ld b,a
        ld a,(py)
        ld c,a
        call blocked
        ret nz
        ld a,b
        ld (px),a
        ret
_exit:
        call room_column
        cp COLS - 1
        ret z
        ld a,PX_MIN
        ld (px),a
        xor a
        ld (dir),a
        ld a,(cur_room)
        inc a
        jp room_change
go_up:
        ld a,(py)
        or a
        jr z,_exit
        dec a
        ld c,a
        ld a,(px)
        ld b,a
        call blocked
        ret nz
        ld a,c
        ld (py),a
        ret
_exit:
        ld a,(cur_room)
        cp COLS
        ret c
        ld a,PY_MAX
        ld (py),a
        ld a,3
        ld (dir),a
        ld a,(cur_room)
        sub COLS
        jp room_change
go_down:
        ld a,(py)
        cp PY_MAX
        jr z,_exit
        inc a
        ld c,a
        ld a,(px)
        ld b,a
        call blocked
        ret nz
        ld a,c
        ld (py),a
        ret
_exit:
        ld a,(cur_room)
        cp ROOMS - COLS
        ret nc
        xor a
        ld (py),a
        ld a,2
        ld (dir),a
        ld a,(cur_room)
        add a,COLS
        jp room_change

; A = the column of the current room on the grid.
room_column:
        ld a,(cur_room)
_column:
        cp COLS
        ret c
        sub COLS
        jr _column

; NZ when a 2 x 2 block at column B, row C of the room shown would cover a wall. Keeps BC.
blocked:
        push bc
        call buf_address
        ld a,(wall)
        ld d,a
        ld a,(hl)
        inc hl
        or a                    ; (any value; compared below)
        cp d
        jr z,_yes
        ld a,(hl)
        cp d
        jr z,_yes
        ld bc,31
        add hl,bc
        ld a,(hl)
        cp d
        jr z,_yes
        inc hl
        ld a,(hl)
        cp d
        jr z,_yes
        pop bc
        xor a
        ret
_yes:
        pop bc
        or 1
        ret

; HL = BUF + row C * 32 + column B.
buf_address:
        ld l,c
        ld h,0
        add hl,hl
        add hl,hl
        add hl,hl
        add hl,hl
        add hl,hl
        ld a,l
        or b
        ld l,a
        ld de,BUF
        add hl,de
        ret

; ------------------------------------------------------------------------------------------
; Entering room A: its cells are built, then drawn the way DRAW_MODE says.
room_change:
        ld (cur_room),a
        call keep_way_in
        ld de,NEWBUF
        call build_room
        if ENTRY
        call keep_entry
        endif
        if DRAW_MODE = 1
        ld hl,PLAY_ATTR             ; black first
        ld de,PLAY_ATTR + 1
        ld bc,PLAY_ROWS * 32 - 1
        ld (hl),0
        ldir
        halt
        ld hl,NEWBUF
        ld de,PLAY_ATTR
        ld a,PLAY_ROWS / 2
_rows:
        ld bc,64
        ldir
        halt
        dec a
        jr nz,_rows
        endif
        if DRAW_MODE = 2
        ld a,1
_step:
        ld (slide_step),a
        call draw_slide
        halt
        ld a,(slide_step)
        inc a
        cp 9
        jr nz,_step
        endif
show_room:
        if NAME
        call draw_name
        endif
        ld hl,NEWBUF
        ld de,BUF
        ld bc,PLAY_ROWS * 32
        ldir
        call draw_buf
        jp reset_enemy

        if DRAW_MODE = 2
; One step (1 to 8) of the slide: the old room moves out and the new one in, 4 columns or 3 rows
; a step, the way the player walks.
draw_slide:
        ld a,(dir)
        cp 2
        jr nc,_vertical
        ld a,(slide_step)
        add a,a
        add a,a
        ld c,a                  ; C = columns of the new room shown
        ld a,32
        sub c
        ld b,a                  ; B = columns of the old room
        xor a
_hrow:
        ld (slide_row),a
        ld l,a
        ld h,0
        call rows_to_offset
        ld (slide_offset),hl
        ld de,PLAY_ATTR
        add hl,de
        ex de,hl                ; DE = the screen row
        ld a,(dir)
        or a
        jr nz,_from_left
        ; walking right: old columns C..31, then new columns 0..C-1
        ld hl,BUF
        call slide_row_start
        ld a,l
        add a,c                 ; rows are 32-aligned: no carry
        ld l,a
        ld a,b
        call copy_a
        ld hl,NEWBUF
        call slide_row_start
        ld a,c
        call copy_a
        jr _hnext
_from_left:
        ; walking left: new columns B..31, then old columns 0..B-1
        ld hl,NEWBUF
        call slide_row_start
        ld a,l
        add a,b
        ld l,a
        ld a,c
        call copy_a
        ld hl,BUF
        call slide_row_start
        ld a,b
        call copy_a
_hnext:
        ld a,(slide_row)
        inc a
        cp PLAY_ROWS
        jr nz,_hrow
        ret
_vertical:
        ld a,(slide_step)       ; C = rows of the new room shown, at most 22
        ld c,a
        add a,a
        add a,c
        cp PLAY_ROWS
        jr c,_rows_ok
        ld a,PLAY_ROWS
_rows_ok:
        ld c,a
        ld a,PLAY_ROWS
        sub c
        ld b,a                  ; B = rows of the old room
        ld a,(dir)
        cp 2
        jr nz,_from_above
        ; walking down: old rows C..21 at the top, then new rows 0..C-1
        ld h,0
        ld l,c
        call rows_to_offset
        ld de,BUF
        add hl,de
        ld de,PLAY_ATTR
        ld a,b
        call copy_rows
        ld hl,NEWBUF
        ld a,c
        jp copy_rows
_from_above:
        ; walking up: new rows B..21 at the top, then old rows 0..B-1
        ld h,0
        ld l,b
        call rows_to_offset
        ld de,NEWBUF
        add hl,de
        ld de,PLAY_ATTR
        ld a,c
        call copy_rows
        ld hl,BUF
        ld a,b
        jp copy_rows

; HL = HL + the row being slid (slide_offset). Keeps BC and DE.
slide_row_start:
        push de
        ld de,(slide_offset)
        add hl,de
        pop de
        ret

; HL = HL * 32.
rows_to_offset:
        add hl,hl
        add hl,hl
        add hl,hl
        add hl,hl
        add hl,hl
        ret

; Copies A rows of 32 from HL to DE (A may be 0). Keeps BC.
copy_rows:
        or a
        ret z
        push bc
        ld b,a
_row:
        push bc
        ld bc,32
        ldir
        pop bc
        djnz _row
        pop bc
        ret

; Copies A bytes from HL to DE (A may be 0). Keeps BC.
copy_a:
        or a
        ret z
        push bc
        ld c,a
        ld b,0
        ldir
        pop bc
        ret
        endif

; Where the player came into the room shown. Keeps AF.
keep_way_in:
        push af
        ld a,(px)
        ld (in_x),a
        ld a,(py)
        ld (in_y),a
        pop af
        ret

        if DEATH
; A lost life when the player's block touches the enemy's (both erased): the play area's colours
; inverted for a while, then black, then the room as it was entered.
check_death:
        ld a,(py)
        sub ENEMY_ROW - 1
        cp 3
        ret nc
        ld a,(enemy_x)
        ld b,a
        ld a,(px)
        sub b
        inc a
        cp 3
        ret nc
        if DEATH = 1
        ld hl,PLAY_ATTR
        ld bc,PLAY_ROWS * 32
_invert:
        ld a,(hl)
        xor 03Fh
        ld (hl),a
        inc hl
        dec bc
        ld a,b
        or c
        jr nz,_invert
        ld b,16
_flash:
        halt
        djnz _flash
        endif
        ld hl,PLAY_ATTR
        ld de,PLAY_ATTR + 1
        ld bc,PLAY_ROWS * 32 - 1
        ld (hl),0
        ldir
        if DEATH = 1
        ld b,6
        else
        ld b,30
        endif
_dark:
        halt
        djnz _dark
        ld a,(lives)
        dec a
        jp p,_lives
        ld a,9
_lives:
        ld (lives),a
        ld de,50FCh
        call draw_glyph
        ld a,(in_x)
        ld (px),a
        ld a,(in_y)
        ld (py),a
        jp show_room
        endif

        if BUSY
; The conveyors: rows of the play area, all but the walls' columns, whose pixels turn every
; frame; and an item by the first block whose pixels flicker.
conveyors:
        ld a,(belt)
        rrca
        ld (belt),a
        ld c,a
        ld hl,belt_rows
_belt:
        ld a,(hl)
        cp 0FFh
        jr z,_item
        push hl
        add a,PLAY_TOP
        ld b,a
        and 18h
        or 40h
        ld h,a
        ld a,b
        and 7
        rrca
        rrca
        rrca
        or PLAY_LEFT + 1
        ld l,a
        ld e,8
_line:
        push hl
        ld b,PLAY_COLS - 2
        ld a,c
_byte:
        ld (hl),a
        inc l
        djnz _byte
        pop hl
        inc h
        dec e
        jr nz,_line
        pop hl
        inc hl
        jr _belt
_item:
        ld a,(look)             ; its pixels, at row 2, column look + 10
        add a,PLAY_LEFT + 10 + ((PLAY_TOP + 2) & 7) * 32
        ld l,a
        ld h,40h | ((PLAY_TOP + 2) & 18h)
        ld a,(frame)
        and 1
        ld a,03Ch
        jr z,_pixels
        xor a
_pixels:
        ld b,8
_item_line:
        ld (hl),a
        inc h
        djnz _item_line
        ret
belt_rows: defb 4, 8, 12, 16, 19, 0FFh
        endif

        if SCROLL
        if SCROLL = 1
; The message's row (screen row 17) and the timer bar's (row 19) in the status panel.
MSG_END         equ 503Fh       ; the message row's first pixel line, last column
BAR_ROW         equ 5060h       ; the bar's row, first column, first pixel line
        else
BAR_ROW         equ 50C0h       ; row 22, under the rooms
        endif
clear_scroll_rows:
        if SCROLL = 2
        ld hl,5AC0h             ; the bar's colours: yellow on black
        ld a,046h
        jr fill32
        endif
        ld hl,5020h
        ld b,8
_clear:
        xor a
        call fill32
        ld l,60h
        call fill32
        ld l,20h
        inc h
        djnz _clear
        ret

; 32 bytes from HL set to A. Keeps BC and HL.
fill32:
        push bc
        push hl
        ld b,32
_fill:
        ld (hl),a
        inc hl
        djnz _fill
        pop hl
        pop bc
        ret

        if SCROLL = 1
; The message, one pixel a frame to the left, a digit's glyph coming in at the right.
scroll_message:
        ld a,(scroll_pos)
        ld c,a
        inc a
        ld (scroll_pos),a
        ld a,c
        rrca
        rrca
        rrca
        and 1Fh
        ld e,a
        ld d,0
        ld hl,message
        add hl,de
        ld a,(hl)
        add a,a
        add a,a
        add a,a
        ld e,a
        ld hl,glyphs
        add hl,de
        ld a,c
        and 7
        inc a
        ld c,a                  ; rotations that bring the pixel coming in to the carry
        ld de,MSG_END
_sline:
        ld a,(hl)
        ld b,c
_srot:
        rlca
        djnz _srot
        ex de,hl
        ld b,32
_sbyte:
        rl (hl)
        dec l
        djnz _sbyte
        ld a,l
        add a,32
        ld l,a
        inc h
        ex de,hl
        inc hl
        ld a,d
        and 7
        jr nz,_sline
        ret
message: defb 3,1,4,1,5,9,2,6,5,3,5,8,9,7,9,3,2,3,8,4,6,2,6,4,3,3,8,3,2,7,9,5
        endif

; The bar: its pixels left, one fewer every second frame, refilled when none are left.
timer_bar:
        ld a,(frame)
        and 1
        ret nz
        ld a,(bar)
        or a
        jr z,_refill
        dec a
        ld (bar),a
        ld c,a
        rrca
        rrca
        rrca
        and 1Fh
        or BAR_ROW & 0FFh
        ld l,a
        ld a,c
        and 7
        ld b,a
        inc b
        xor a
        jr _mask_next
_mask:
        scf
        rra
_mask_next:
        djnz _mask
        ld h,(BAR_ROW >> 8) + 2
        ld b,4
_bar_line:
        ld (hl),a
        inc h
        djnz _bar_line
        ret
_refill:
        ld a,0FFh
        ld (bar),a
        ld hl,BAR_ROW + 200h
        ld b,4
_fill_line:
        call fill32
        inc h
        djnz _fill_line
        ret
        endif

; ------------------------------------------------------------------------------------------
; The cells of room A into the 704 bytes at DE: floor, walls round the edge with a doorway in
; the middle of each, and two blocks placed by the room's look.
build_room:
        ld (buf_ptr),de
        ld e,a
        ld d,0
        ld hl,floors
        add hl,de
        ld a,(hl)
        ld (floor),a
        ld hl,walls
        add hl,de
        ld a,(hl)
        ld (wall),a
        ld hl,looks
        add hl,de
        ld a,(hl)
        ld (look),a
        ld hl,(buf_ptr)         ; all floor
        ld d,h
        ld e,l
        inc de
        ld a,(floor)
        ld (hl),a
        ld bc,PLAY_ROWS * 32 - 1
        ldir
        if PLAY_LEFT > 0
        ld bc,0                 ; black either side of the play area
        ld de,PLAY_LEFT * 256 + PLAY_ROWS
        xor a
        call fill_rect
        endif
        if PLAY_RIGHT < 31
        ld bc,256 * (PLAY_RIGHT + 1)
        ld de,256 * (31 - PLAY_RIGHT) + PLAY_ROWS
        xor a
        call fill_rect
        endif
        if SPARSE
        jr _blocks
        endif
        ld hl,edges
_edge:
        ld a,(hl)
        cp 0FFh
        jr z,_blocks
        ld b,a
        inc hl
        ld c,(hl)
        inc hl
        ld d,(hl)
        inc hl
        ld e,(hl)
        inc hl
        ld a,(hl)               ; 0 wall, 1 floor
        inc hl
        push hl
        or a
        ld a,(wall)
        jr z,_fill
        ld a,(floor)
_fill:
        call fill_rect
        pop hl
        jr _edge
_blocks:
        ld a,(look)
        add a,PLAY_LEFT + 2
        ld b,a
        ld c,BLOCK1_ROW
        ld d,4
        ld e,BLOCK1_H
        ld a,(wall)
        call fill_rect
        ld a,(look)
        add a,BLOCK2_COL
        ld b,a
        ld c,BLOCK2_ROW
        ld d,4
        ld e,BLOCK2_H
        ld a,(wall)
        jp fill_rect

        if ENTRY
; Where the player enters the room: its cell's attribute address, kept while the room is shown.
keep_entry:
        ld a,(px)
        ld b,a
        ld a,(py)
        ld c,a
        call buf_address
        ld de,PLAY_ATTR - BUF
        add hl,de
        ld (entry_at),hl
        ret
        endif

        if PLAY_ROWS < 22
; The status panel: the rows above the play area and between it and the counter's line,
; yellow stripes on blue, the same in every room.
draw_panel:
        ld c,0
_panel_row:
        ld a,c
        sub PLAY_TOP
        cp PLAY_ROWS
        jr c,_panel_next        ; a row of the play area
        ld a,c                  ; the row's first bitmap line: 4000h + (row & 18h) * 256 + (row & 7) * 32
        and 18h
        or 40h
        ld h,a
        ld a,c
        and 7
        rrca
        rrca
        rrca
        ld l,a
        ld b,8
_panel_line:
        push bc
        push hl
        ld b,32
_panel_byte:
        ld (hl),066h
        inc hl
        djnz _panel_byte
        pop hl
        inc h
        pop bc
        djnz _panel_line
        call buf_address        ; and its colours (B is 0: the row's first cell)
        ld de,5800h - BUF
        add hl,de
        ld b,32
_panel_colour:
        ld (hl),00Eh
        inc hl
        djnz _panel_colour
_panel_next:
        inc c
        ld a,c
        cp 23
        jr nz,_panel_row
        ret
        endif

; A rectangle of attribute A at column B, row C, D wide and E high, in the room at (buf_ptr).
fill_rect:
        ld (rect_attr),a
        ld l,c
        ld h,0
        add hl,hl
        add hl,hl
        add hl,hl
        add hl,hl
        add hl,hl
        ld a,l
        or b
        ld l,a
        push de
        ld de,(buf_ptr)
        add hl,de
        pop de
_row:
        push hl
        ld b,d
        ld a,(rect_attr)
_cell:
        ld (hl),a
        inc hl
        djnz _cell
        pop hl
        push de
        ld de,32
        add hl,de
        pop de
        dec e
        jr nz,_row
        ret

; The room shown onto the screen, in one go.
draw_buf:
        ld hl,BUF
        ld de,PLAY_ATTR
        ld bc,PLAY_ROWS * 32
        ldir
        ret

; ------------------------------------------------------------------------------------------
; Blocks of 2 x 2 cells: the player at (px, py), the enemy at (ex, ENEMY_ROW).
draw_player:
        ld a,(px)
        ld b,a
        ld a,(py)
        ld c,a
        ld a,PLAYER_ATTR
        jr draw_block
draw_enemy:
        ld a,(enemy_x)
        ld b,a
        ld c,ENEMY_ROW
        ld a,ENEMY_ATTR
draw_block:
        push af
        call buf_address
        ld de,PLAY_ATTR - BUF
        add hl,de
        pop af
        ld (hl),a
        inc hl
        ld (hl),a
        ld de,31
        add hl,de
        ld (hl),a
        inc hl
        ld (hl),a
        ret
erase_player:
        ld a,(px)
        ld b,a
        ld a,(py)
        ld c,a
        jr erase_block
erase_enemy:
        ld a,(enemy_x)
        ld b,a
        ld c,ENEMY_ROW
erase_block:
        call buf_address
        push hl
        ld de,PLAY_ATTR - BUF
        add hl,de
        ex de,hl
        pop hl
        ldi
        ldi
        ld bc,30
        add hl,bc
        ex de,hl
        add hl,bc
        ex de,hl
        ldi
        ldi
        ret

reset_enemy:
        ld a,6
        ld (enemy_x),a
        ld a,1
        ld (enemy_dir),a
        ret

; The enemy walks between columns 6 and 24, one cell a frame.
move_enemy:
        ld a,(enemy_dir)
        ld b,a
        ld a,(enemy_x)
        add a,b
        ld (enemy_x),a
        cp 24
        jr z,_turn
        cp 6
        ret nz
_turn:
        ld a,b
        neg
        ld (enemy_dir),a
        ret

; ------------------------------------------------------------------------------------------
; Rooms 0 to 5: floor colour, wall colour and the look that places its blocks.
        if SPARSE
floors: defb 0, 0, 0, 0, 0, 0
walls:  defb 060h, 068h, 048h, 058h, 070h, 060h
looks:  defb 0, 1, 2, 3, 4, 5
        else
        if HUE
floors: defb 008h, 010h, 008h, 010h, 008h, 010h
walls:  defb 060h, 060h, 068h, 068h, 070h, 070h
looks:  defb 0, 0, 0, 0, 0, 0
        else
        if LOOK_ALIKE
floors: defb 008h, 010h, 008h, 020h, 028h, 030h
walls:  defb 060h, 068h, 060h, 058h, 070h, 060h
looks:  defb 0, 1, 0, 3, 4, 5
        else
floors: defb 008h, 010h, 018h, 020h, 028h, 030h
walls:  defb 060h, 068h, 048h, 058h, 070h, 060h
looks:  defb 0, 1, 2, 3, 4, 5
        endif
        endif
        endif

; Walls round the edge and their doorways: column, row, width, height, 0 wall / 1 floor.
edges:  defb PLAY_LEFT, 0, PLAY_COLS, 1, 0,               DOOR_COL - 1, 0, 4, 1, 1
        defb PLAY_LEFT, PLAY_ROWS - 1, PLAY_COLS, 1, 0,   DOOR_COL - 1, PLAY_ROWS - 1, 4, 1, 1
        defb PLAY_LEFT, 0, 1, PLAY_ROWS, 0,               PLAY_LEFT, DOOR_ROW - 1, 1, 4, 1
        defb PLAY_RIGHT, 0, 1, PLAY_ROWS, 0,              PLAY_RIGHT, DOOR_ROW - 1, 1, 4, 1
        defb 0FFh

glyphs: defb 03Ch, 042h, 046h, 05Ah, 062h, 042h, 03Ch, 0     ; 0
        defb 008h, 018h, 028h, 008h, 008h, 008h, 03Eh, 0     ; 1
        defb 03Ch, 042h, 002h, 00Ch, 030h, 040h, 07Eh, 0     ; 2
        defb 03Ch, 042h, 00Ch, 002h, 002h, 042h, 03Ch, 0     ; 3
        defb 004h, 00Ch, 014h, 024h, 07Eh, 004h, 004h, 0     ; 4
        defb 07Eh, 040h, 07Ch, 002h, 002h, 042h, 03Ch, 0     ; 5
        defb 03Ch, 040h, 07Ch, 042h, 042h, 042h, 03Ch, 0     ; 6
        defb 07Eh, 002h, 004h, 008h, 010h, 010h, 010h, 0     ; 7
        defb 03Ch, 042h, 03Ch, 042h, 042h, 042h, 03Ch, 0     ; 8
        defb 03Ch, 042h, 042h, 03Eh, 002h, 042h, 03Ch, 0     ; 9

; ------------------------------------------------------------------------------------------
; Variables.
cur_room:   defb 0
px:         defb 0
py:         defb 0
enemy_x:    defb 0
enemy_dir:  defb 0
dir:        defb 0      ; the way the last room was entered: 0 right, 1 left, 2 down, 3 up
frame:      defb 0
digits:     defb 0, 0, 0
floor:      defb 0
wall:       defb 0
look:       defb 0
rect_attr:  defb 0
slide_step: defb 0
slide_row:  defb 0
slide_offset: defw 0
buf_ptr:    defw 0
entry_at:   defw 0
in_x:       defb 0      ; where the player came into the room shown
in_y:       defb 0
lives:      defb 5
belt:       defb 0Fh    ; the conveyors' pixels
scroll_pos: defb 0
bar:        defb 0

        end start

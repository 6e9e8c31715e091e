; Screen primitives: the pixel-row table, clearing, text in the game's font (normal and four
; times enlarged), and the little script language the title and end screens are written in.

; Fills row_table with the screen address of each of the 192 pixel rows.
build_row_table:
        ld hl,row_table
        ld de,SCREEN
        ld b,192
_row:
        ld (hl),e
        inc hl
        ld (hl),d
        inc hl
        inc d                   ; next pixel line of the same character row
        ld a,d
        and 7
        jr nz,_next
        ld a,e                  ; next character row
        add a,32
        ld e,a
        jr c,_next              ; carried into the next third of the screen
        ld a,d
        sub 8
        ld d,a
_next:
        djnz _row
        ret

; Clears the whole screen to black: the colours first, which blanks it at once, then the
; pixels (which takes two frames).
clear_screen:
        ld hl,ATTRIBUTES
        ld de,ATTRIBUTES + 1
        ld bc,768 - 1
        ld (hl),0
        ldir
        ld hl,SCREEN
        ld de,SCREEN + 1
        ld bc,6144 - 1
        ld (hl),0
        ldir
        ret

; HL = attribute address of cell (row B, column C).
attr_address:
        ld a,b
        rrca
        rrca
        rrca
        ld l,a
        and 3
        or HIGH ATTRIBUTES
        ld h,a
        ld a,l
        and 0E0h
        or c
        ld l,a
        ret

; DE = bitmap address of the top pixel line of cell (row B, column C).
cell_address:
        ld a,b
        and 18h
        or HIGH SCREEN
        ld d,a
        ld a,b
        and 7
        rrca
        rrca
        rrca
        or c
        ld e,a
        ret

; HL = the font glyph of character A.
glyph_address:
        sub 32
        ld l,a
        ld h,0
        add hl,hl
        add hl,hl
        add hl,hl
        ld de,font
        add hl,de
        ret

; Draws character A at cell (row B, column C) in the colour text_attr. Keeps BC and HL.
draw_char:
        push hl
        push bc
        call glyph_address
        call cell_address
        ld b,8
_line:
        ld a,(hl)
        ld (de),a
        inc hl
        inc d
        djnz _line
        pop bc
        call attr_address
        ld a,(text_attr)
        ld (hl),a
        pop hl
        ret

; Draws character A with its top pixel line at pixel row B (0-184) and column C, in the colour
; text_attr, which goes into both cell rows it may cover. Keeps BC and HL.
draw_char_at:
        push hl
        push bc
        call glyph_address
        push hl
        ld l,b
        ld h,0
        add hl,hl
        ld de,row_table
        add hl,de
        ex de,hl                ; DE = the entry of row B in row_table
        pop hl
        ld b,8
_line:
        push hl
        ld a,(de)
        add a,c                 ; a row starts at a multiple of 32: no carry
        ld l,a
        inc de
        ld a,(de)
        ld h,a
        inc de
        ex (sp),hl              ; HL = the glyph, the screen address on the stack
        ld a,(hl)
        inc hl
        ex (sp),hl
        ld (hl),a
        pop hl
        djnz _line
        pop bc
        push bc
        ld a,b                  ; the cell row of the top line
        call _colour
        pop bc
        push bc
        ld a,b                  ; and of the bottom line
        add a,7
        call _colour
        pop bc
        pop hl
        ret
_colour:
        rrca
        rrca
        rrca
        and 1Fh
        ld b,a
        call attr_address
        ld a,(text_attr)
        ld (hl),a
        ret

; Prints the zero-terminated text at HL from cell (row B, column C) on; a column of
; CENTRE centres it. Returns HL past the terminator and C past the last character.
CENTRE          equ 0FFh
print_text:
        ld a,b
        add a,a
        add a,a
        add a,a
        ld b,a                  ; the cell row's top pixel row
        ; fall through

; As print_text, with B a pixel row instead of a cell row: for a line that needs more room
; above it than the cell grid gives.
print_text_at:
        call centre_text
_go:
        ld a,(hl)
        inc hl
        or a
        ret z
        call draw_char_at
        inc c
        jr _go

; C = the first column of the text at HL: C itself, or the column that centres it if C is
; CENTRE.
centre_text:
        ld a,c
        cp CENTRE
        ret nz
        call text_length
        ld a,32
        sub e
        srl a
        ld c,a
        ret

; E = length of the zero-terminated text at HL.
text_length:
        push hl
        ld e,0
_count:
        ld a,(hl)
        or a
        jr z,_done
        inc e
        inc hl
        jr _count
_done:
        pop hl
        ret

; Prints A (0-99) as two digits at cell (row B, column C) in text_attr.
print_two_digits:
        ld d,"0" - 1
_tens:
        inc d
        sub 10
        jr nc,_tens
        add a,10 + "0"
        push af
        ld a,d
        call draw_char
        inc c
        pop af
        call draw_char
        inc c
        ret

; Prints the zero-terminated text at HL four times enlarged (32 x 32 pixels a character) with
; its top-left cell at (row B, column C), or centred if C is CENTRE. The four cell rows of the
; letters take the colours big_attrs to big_attrs + 3. Returns HL past the terminator.
print_big:
        ld a,c
        cp CENTRE
        jr nz,_go
        call text_length
        ld a,e
        add a,a
        add a,a
        ld e,a
        ld a,32
        sub e
        srl a
        ld c,a
_go:
        ld a,(hl)
        inc hl
        or a
        ret z
        push hl
        push bc
        call big_char
        pop bc
        pop hl
        ld a,c
        add a,4
        ld c,a
        jr _go

; Draws character A four times enlarged with its top-left cell at (row B, column C).
big_char:
        push bc
        call glyph_address      ; HL = glyph
        ld a,b
        add a,a
        add a,a
        add a,a
        ld (big_y),a            ; first pixel row
        ld a,c
        ld (big_column),a
        ld b,8
_glyph_row:
        push bc
        ld c,(hl)               ; one glyph row becomes four bytes: each bit a nibble
        inc hl
        push hl
        ld hl,big_bytes
        ld b,4
_expand:
        xor a
        rl c
        jr nc,_left_clear
        or 0E0h                 ; a 3 x 3 tile with a one-pixel gap: the letters are mosaics
_left_clear:
        rl c
        jr nc,_right_clear
        or 0Eh
_right_clear:
        ld (hl),a
        inc hl
        djnz _expand
        ld b,4                  ; ... and four pixel lines, the last one the gap
_line:
        push bc
        ld a,(big_y)
        ld l,a
        inc a
        ld (big_y),a
        ld h,0
        add hl,hl
        ld de,row_table
        add hl,de
        ld e,(hl)
        inc hl
        ld d,(hl)
        ld a,(big_column)
        add a,e
        ld e,a
        pop bc
        push bc
        ld hl,big_bytes
        dec b
        jr nz,_tiles
        ld hl,big_gap
_tiles:
        ldi
        ldi
        ldi
        ldi
        pop bc
        djnz _line
        pop hl
        pop bc
        djnz _glyph_row
        pop bc
        ; colours: cell row k of the letter gets big_attrs + k
        ld hl,big_attrs
        ld e,4
_attr_row:
        push hl
        push bc
        ld a,(hl)
        push af
        call attr_address
        pop af
        ld (hl),a
        inc hl
        ld (hl),a
        inc hl
        ld (hl),a
        inc hl
        ld (hl),a
        pop bc
        pop hl
        inc hl
        inc b
        dec e
        jr nz,_attr_row
        ret

; Fills character row B with character D, in colour E in even columns and L in odd ones.
fill_row:
        ld a,d
        ld (fill_char),a
        ld a,e
        ld (fill_even),a
        ld a,l
        ld (fill_odd),a
        ld c,0
_cell:
        ld a,(fill_even)
        bit 0,c
        jr z,_even
        ld a,(fill_odd)
_even:
        ld (text_attr),a
        ld a,(fill_char)
        call draw_char
        inc c
        ld a,c
        cp 32
        jr nz,_cell
        ret

; Screen scripts: a list of commands, each a command byte and its arguments.
SCRIPT_END      equ 0           ; -
SCRIPT_TEXT     equ 1           ; row, column (or CENTRE), attribute, text, 0
SCRIPT_BIG      equ 2           ; row, column (or CENTRE), 4 attributes top to bottom, text, 0
SCRIPT_FILL     equ 3           ; row, character, attribute of even columns, of odd columns
SCRIPT_TEXT_AT  equ 4           ; pixel row, column (or CENTRE), attribute, text, 0

; Runs the screen script at HL.
run_script:
        ld a,(hl)
        inc hl
        cp SCRIPT_TEXT
        jr z,_text
        cp SCRIPT_BIG
        jr z,_big
        cp SCRIPT_FILL
        jr z,_fill
        cp SCRIPT_TEXT_AT
        jr z,_text_at
        ret
_text:
        call _text_arguments
        call print_text
        jr run_script
_text_at:
        call _text_arguments
        call print_text_at
        jr run_script
_text_arguments:
        ld b,(hl)
        inc hl
        ld c,(hl)
        inc hl
        ld a,(hl)
        inc hl
        ld (text_attr),a
        ret
_big:
        ld b,(hl)
        inc hl
        ld c,(hl)
        inc hl
        push bc
        ld de,big_attrs
        ld bc,4
        ldir
        pop bc
        call print_big
        jr run_script
_fill:
        ld b,(hl)
        inc hl
        ld d,(hl)
        inc hl
        ld e,(hl)
        inc hl
        ld a,(hl)
        inc hl
        push hl
        ld l,a
        call fill_row
        pop hl
        jr run_script

text_attr:      defb WHITE
big_attrs:      defs 4
big_bytes:      defs 4
big_gap:        defs 4
big_y:          defb 0
big_column:     defb 0
fill_char:      defb 0
fill_even:      defb 0
fill_odd:       defb 0

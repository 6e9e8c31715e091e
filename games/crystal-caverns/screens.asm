; The title, game-over and win screens, written as screen scripts (see run_script), and the
; panel's fixed parts. The packing tool draws title_script into the snapshot's screen too, so
; the snapshot shows the title from its first frame.

title_script:
        defb SCRIPT_FILL, 0, CH_GEM, BRIGHT + CYAN, BRIGHT + MAGENTA
        defb SCRIPT_BIG, 2, CENTRE, BRIGHT + YELLOW, BRIGHT + YELLOW, YELLOW, RED
        defm "CRYSTAL", 0
        defb SCRIPT_BIG, 7, CENTRE, BRIGHT + CYAN, BRIGHT + CYAN, CYAN, BLUE
        defm "CAVERNS", 0
        defb SCRIPT_FILL, 12, CH_GEM, BRIGHT + MAGENTA, BRIGHT + CYAN
        defb SCRIPT_TEXT, 14, CENTRE, BRIGHT + YELLOW
        defm "FIND ALL 22 CRYSTALS", 0
        defb SCRIPT_TEXT, 16, CENTRE, WHITE
        defm "Q UP  A DOWN  O LEFT  P RIGHT", 0
        defb SCRIPT_TEXT_AT, 17 * 8 + 4, CENTRE, WHITE   ; half a row down, clear of the line above
        defm "OR A KEMPSTON JOYSTICK", 0
        defb SCRIPT_TEXT, 19, CENTRE, FLASH + BRIGHT + RED * 8 + WHITE
        defm " PRESS SPACE ", 0
        defb SCRIPT_TEXT, 21, CENTRE, CYAN
        defm "A MOSAICA ORIGINAL", 0
        defb SCRIPT_FILL, 23, CH_GEM, BRIGHT + CYAN, BRIGHT + MAGENTA
        defb SCRIPT_END

lost_script:
        defb SCRIPT_FILL, 0, CH_ROCK_DOWN, RED, RED
        defb SCRIPT_BIG, 2, CENTRE, BRIGHT + YELLOW, BRIGHT + YELLOW, YELLOW, RED
        defm "GAME", 0
        defb SCRIPT_BIG, 7, CENTRE, BRIGHT + CYAN, BRIGHT + CYAN, CYAN, BLUE
        defm "OVER", 0
        defb SCRIPT_TEXT, 14, CENTRE, BRIGHT + WHITE
        defm "THE CAVERNS KEEP THEIR SECRETS", 0
        defb SCRIPT_TEXT, 19, CENTRE, FLASH + BRIGHT + RED * 8 + WHITE
        defm " PRESS SPACE ", 0
        defb SCRIPT_FILL, 23, CH_ROCK_UP, RED, RED
        defb SCRIPT_END

won_script:
        defb SCRIPT_FILL, 0, CH_GEM, BRIGHT + CYAN, BRIGHT + MAGENTA
        defb SCRIPT_BIG, 2, CENTRE, BRIGHT + YELLOW, BRIGHT + YELLOW, YELLOW, RED
        defm "WELL", 0
        defb SCRIPT_BIG, 7, CENTRE, BRIGHT + CYAN, BRIGHT + CYAN, CYAN, BLUE
        defm "DONE", 0
        defb SCRIPT_FILL, 12, CH_SPARK, BRIGHT + YELLOW, BRIGHT + WHITE
        defb SCRIPT_TEXT, 14, CENTRE, BRIGHT + YELLOW
        defm "ALL 22 CRYSTALS FOUND!", 0
        defb SCRIPT_TEXT, 16, CENTRE, BRIGHT + WHITE
        defm "THE CAVERNS SHINE AGAIN", 0
        defb SCRIPT_TEXT, 19, CENTRE, FLASH + BRIGHT + RED * 8 + WHITE
        defm " PRESS SPACE ", 0
        defb SCRIPT_FILL, 23, CH_GEM, BRIGHT + CYAN, BRIGHT + MAGENTA
        defb SCRIPT_END

panel_script:
        defb SCRIPT_FILL, PANEL_ROW, CH_ROCK_DOWN, BLUE, BLUE
        defb SCRIPT_FILL, PANEL_ROW + 1, " ", PANEL_PAPER, PANEL_PAPER
        defb SCRIPT_FILL, PANEL_ROW + 2, " ", PANEL_PAPER, PANEL_PAPER
        defb SCRIPT_FILL, PANEL_ROW + 3, CH_ROCK_UP, BLUE, BLUE
        defb SCRIPT_TEXT, PANEL_ROW + 2, 1, PANEL_PAPER
        defm "LIVES", 0
        defb SCRIPT_TEXT, PANEL_ROW + 2, 15, BRIGHT + BLUE * 8 + CYAN
        defb CH_GEM, 0
        defb SCRIPT_TEXT, PANEL_ROW + 2, 17, PANEL_PAPER
        defm "CRYSTALS", 0
        defb SCRIPT_TEXT, PANEL_ROW + 2, COUNT_COLUMN + 2, PANEL_PAPER
        defm "/22", 0
        defb SCRIPT_END

; Every fourth frame the big letters shimmer, and every eighth the rows of gems glitter.
TITLE_TOP_ROW   equ 2
TITLE_ROWS      equ 9
animate_title:
        ld a,(frame_counter)
        and 3
        ret nz
        ld a,(frame_counter)
        rrca
        rrca
        and 7
        ld (title_phase),a
        ld b,TITLE_TOP_ROW
_row:
        ld a,b
        sub TITLE_TOP_ROW
        ld hl,title_warm
        cp 4
        jr c,_warm
        ld hl,title_cool
        sub 5
        jr c,_next              ; the gap between the two words
_warm:
        ld e,a
        ld a,(title_phase)
        add a,e
        and 7
        ld e,a
        ld d,0
        add hl,de
        ld a,(hl)
        push af
        ld c,0
        call attr_address
        pop af
        ld c,32
_cell:
        ld (hl),a
        inc hl
        dec c
        jr nz,_cell
_next:
        inc b
        ld a,b
        cp TITLE_TOP_ROW + TITLE_ROWS
        jr nz,_row
        ld a,(frame_counter)
        and 7
        ret nz
        ld b,0
        call rotate_attrs
        ld b,12
        call rotate_attrs
        ld b,23
        ; fall through

; Turns the colours of character row B one cell to the left.
rotate_attrs:
        ld c,0
        call attr_address       ; HL = the row's first cell
        ld a,(hl)               ; whose colour goes to the end
        ld d,h
        ld e,l
        inc hl
        ld bc,31
        ldir                    ; cells 1-31 move one to the left
        ld (de),a
        ret

title_phase:    defb 0
title_warm:     defb BRIGHT + YELLOW, BRIGHT + YELLOW, YELLOW, RED, RED, YELLOW, BRIGHT + YELLOW, BRIGHT + WHITE
title_cool:     defb BRIGHT + CYAN, BRIGHT + CYAN, CYAN, BLUE, BLUE, CYAN, BRIGHT + CYAN, BRIGHT + WHITE

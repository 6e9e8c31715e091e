; Sprites: 16 x 16 pictures drawn with XOR (so drawing again erases them) at any pixel
; position, from eight pre-shifted copies of each picture. The cells a sprite covers take its
; colour while it is drawn and get the room's colour back from ATTR_SHADOW when it is erased.

; Builds shifted_sprites: for every picture and shift 0-7, 16 rows of 3 bytes.
shift_sprites:
        ld hl,sprite_pictures
        ld de,shifted_sprites
        ld b,SPRITE_COUNT
_picture:
        push bc
        ld c,0                  ; C = shift
_shift:
        push hl
        ld b,16
_row:
        push bc
        ld b,(hl)
        inc hl
        ld a,(hl)
        inc hl
        push hl
        ld h,b                  ; H:A:L = the row as 24 bits
        ld l,0
        ld b,c
        inc b
        dec b
        jr z,_store
_rotate:
        srl h
        rra
        rr l
        djnz _rotate
_store:
        push af
        ld a,h
        ld (de),a
        inc de
        pop af
        ld (de),a
        inc de
        ld a,l
        ld (de),a
        inc de
        pop hl
        pop bc
        djnz _row
        pop hl
        inc c
        ld a,c
        cp 8
        jr nz,_shift
        ld bc,32
        add hl,bc
        pop bc
        djnz _picture
        ret

; XORs the sprite IX onto the screen at its drawn position with its drawn picture.
xor_sprite:
        ld a,(ix+S_DRAWN_GFX)   ; HL = 384 * picture
        ld h,a
        ld l,0
        ld d,a
        ld e,l
        srl d
        rr e
        add hl,de
        ld a,(ix+S_DRAWN_X)     ; + 48 * shift
        and 7
        add a,a
        add a,a
        add a,a
        add a,a
        ld e,a
        ld d,0
        add hl,de
        add hl,de
        add hl,de
        ld de,shifted_sprites
        add hl,de
        ex de,hl                ; DE = the shifted picture
        ld a,(ix+S_DRAWN_Y)
        ld l,a
        ld h,0
        add hl,hl
        ld bc,row_table
        add hl,bc               ; HL = the row_table entry of the top row
        ld a,(ix+S_DRAWN_X)
        rrca
        rrca
        rrca
        and 1Fh
        ld c,a                  ; C = screen column
        ld b,16
_row:
        push hl
        ld a,(hl)
        inc hl
        ld h,(hl)
        add a,c
        ld l,a
        ld a,(de)
        xor (hl)
        ld (hl),a
        inc de
        inc l
        ld a,(de)
        xor (hl)
        ld (hl),a
        inc de
        inc l
        ld a,(de)
        xor (hl)
        ld (hl),a
        inc de
        pop hl
        inc hl
        inc hl
        djnz _row
        ret

; The cells under sprite IX: first cell (row B, column C), D rows and E columns.
sprite_cells:
        ld a,(ix+S_DRAWN_Y)
        ld d,2
        and 7
        jr z,_rows
        inc d
_rows:
        ld a,(ix+S_DRAWN_Y)
        rrca
        rrca
        rrca
        and 1Fh
        ld b,a
        ld a,(ix+S_DRAWN_X)
        ld e,2
        and 7
        jr z,_columns
        inc e
_columns:
        ld a,(ix+S_DRAWN_X)
        rrca
        rrca
        rrca
        and 1Fh
        ld c,a
        ret

; Colours the cells under sprite IX with its attribute.
colour_sprite:
        call sprite_cells
_row:
        push bc
        push de
        call attr_address
        ld b,e
        ld a,(ix+S_ATTR)
_cell:
        ld (hl),a
        inc l
        djnz _cell
        pop de
        pop bc
        inc b
        dec d
        jr nz,_row
        ret

; Gives the cells under sprite IX the room's colours back.
uncolour_sprite:
        call sprite_cells
_row:
        push bc
        push de
        call attr_address
        ld b,e
_cell:
        ld a,h
        add a,HIGH (ATTR_SHADOW - ATTRIBUTES)
        ld d,a
        ld e,l
        ld a,(de)
        ld (hl),a
        inc l
        djnz _cell
        pop de
        pop bc
        inc b
        dec d
        jr nz,_row
        ret

; Draws sprite IX at its position (S_X is room-local, so the room's left edge is added).
draw_sprite:
        ld a,(room_left_px)
        add a,(ix+S_X)
        ld (ix+S_DRAWN_X),a
        ld a,(ix+S_Y)
        ld (ix+S_DRAWN_Y),a
        ld a,(ix+S_GFX)
        ld (ix+S_DRAWN_GFX),a
        ld (ix+S_SHOWN),1
        call xor_sprite
        jp colour_sprite

; Takes sprite IX off the screen if it is on it.
erase_sprite:
        ld a,(ix+S_SHOWN)
        or a
        ret z
        ld (ix+S_SHOWN),0
        call xor_sprite
        jp uncolour_sprite

; Draws the enemies, then the player on top (blinking while invulnerable).
draw_sprites:
        ld ix,enemy_list
        ld a,(enemy_count)
        or a
        jr z,_player
        ld b,a
_enemy:
        push bc
        call draw_sprite
        ld de,SPRITE_SIZE
        add ix,de
        pop bc
        djnz _enemy
_player:
        ld a,(player_enabled)
        or a
        ret z
        ld a,(invulnerable)
        and 4
        ret nz
        ld ix,player
        jp draw_sprite

; Takes every sprite off the screen.
erase_sprites:
        ld ix,player
        call erase_sprite
        ld ix,enemy_list
        ld b,MAX_ENEMIES
_enemy:
        push bc
        call erase_sprite
        ld de,SPRITE_SIZE
        add ix,de
        pop bc
        djnz _enemy
        ret

; Marks every sprite as off the screen (after the room has been redrawn under them).
forget_sprites:
        xor a
        ld (player + S_SHOWN),a
        ld hl,enemy_list + S_SHOWN
        ld de,SPRITE_SIZE
        ld b,MAX_ENEMIES
_enemy:
        ld (hl),a
        add hl,de
        djnz _enemy
        ret

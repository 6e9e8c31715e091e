; Beeper sound, a little each frame so that the game never stops for it. An effect is a list
; of (pitch, half-waves) pairs, one pair per frame, ended by a pitch of 0; a half-wave lasts
; about 38 + 13 * pitch T-states.

; Starts the effect at HL (replacing any effect still playing).
start_sound:
        ld (sound_ptr),hl
        ret

; Plays this frame's part of the current effect.
sound_frame:
        ld hl,(sound_ptr)
        ld a,h
        or l
        ret z
        ld c,(hl)
        inc c
        dec c
        jr z,_end
        inc hl
        ld d,(hl)
        inc hl
        ld (sound_ptr),hl
        ld a,(sound_enabled)
        or a
        ret z
        jp play_tone
_end:
        ld hl,0
        ld (sound_ptr),hl
        ret

; Square wave on the beeper (port 0FEh bit 4, border kept black): C = pitch, D = half-waves.
play_tone:
        xor a
_wave:
        xor 10h
        out (0FEh),a
        ld b,c
_delay:
        djnz _delay
        dec d
        jr nz,_wave
        xor a
        out (0FEh),a
        ret

sound_ptr:      defw 0

; A crystal: a rising sparkle.
sfx_crystal:
        defb 120, 7, 100, 9, 80, 11, 65, 13, 50, 17, 40, 21, 32, 26, 26, 32
        defb 40, 21, 32, 26, 26, 32, 20, 40
        defb 0

; Touched by an enemy: a falling groan.
sfx_hurt:
        defb 60, 12, 70, 11, 80, 10, 100, 7, 130, 6, 160, 5, 190, 4, 220, 3, 250, 3, 250, 3
        defb 0

; The last life lost: a slow fall of notes.
sfx_lost:
        rept 6
        defb 126, 7
        endm
        rept 6
        defb 169, 5
        endm
        rept 6
        defb 201, 4
        endm
        rept 12
        defb 254, 4
        endm
        defb 0

; Every crystal found: a rising fanfare.
sfx_won:
        rept 6
        defb 254, 4
        endm
        rept 6
        defb 201, 5
        endm
        rept 6
        defb 169, 5
        endm
        rept 14
        defb 126, 7
        endm
        rept 4
        defb 169, 5
        endm
        rept 16
        defb 126, 7
        endm
        defb 0

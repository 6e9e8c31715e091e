; Crystal Caverns: a flip-screen 48K ZX Spectrum game written for Mosaica.
;
; Find the 22 crystals hidden in the caverns, one in every room, while bats, spiders, ghosts,
; slimes and sparks patrol them. Q/A/O/P or a Kempston joystick move; SPACE starts.
;
; Assemble with pasmo in autolocal mode (labels starting with '_' are local to the routine):
;     pasmo --alocal --bin crystal_caverns.asm crystal_caverns.bin crystal_caverns.sym
; The packing tool beside this file turns the binary into a 48K snapshot.
;
; The game calls no ROM routine and reads nothing from the ROM: it runs in interrupt mode 2 with
; its own vector table in RAM, its own font and its own sound, so it behaves the same under any
; 48K ROM. One pass of the main loop is one frame: it HALTs for the 50 Hz interrupt each time.
;
; Points that a host (the Mosaica game module) hooks or patches are the labels hook_* and the
; byte flags in "Interface" below; each hook_* label is the first byte of a one-byte-opcode
; instruction. The packing tool exports all of them into a C++ header.

; ------------------------------------------------------------------------------------------
; Memory map
; ------------------------------------------------------------------------------------------
SCREEN          equ 4000h       ; bitmap, in the Spectrum's interleaved row order
ATTRIBUTES      equ 5800h       ; 24 rows of 32 colour cells
ATTR_SHADOW     equ 5B00h       ; the play area's attributes without sprites (same layout + 300h)
ROOM_MAP        equ 5D80h       ; 1 for each solid cell of the room, 32 bytes per row, 20 rows
LOAD_ADDRESS    equ 6000h       ; the binary starts here
STACK_TOP       equ 0FDFCh      ; the stack grows down from here
ISR_ADDRESS     equ 0FDFDh      ; every interrupt vector points here
IM2_TABLE       equ 0FE00h      ; 257 bytes of 0FDh: any data bus value gives ISR_ADDRESS

; ------------------------------------------------------------------------------------------
; Screen layout
; ------------------------------------------------------------------------------------------
PLAY_ROWS       equ 20          ; character rows 0-19 show the room
PANEL_ROW       equ 20          ; rows 20-23 are the status panel
PANEL_Y         equ 160         ; its first pixel row
PANEL_HEIGHT    equ 32
ROOM_HEIGHT     equ 20          ; cells
NORMAL_WIDTH    equ 24          ; cells, drawn from screen column 4
NORMAL_LEFT     equ 4
WIDE_WIDTH      equ 32          ; the wide hall, drawn from screen column 0

; The map as a host lays it out: a grid of rooms of 192 x 160 pixels taken from screen pixel
; (32, 0); the wide hall is 256 pixels wide from pixel 0 and overhangs the grid on the right.
MAP_COLUMNS     equ 6
MAP_ROWS        equ 4
ROOM_CELLS      equ MAP_COLUMNS * MAP_ROWS
ROOM_COUNT      equ 22
ROOM_WIDTH_PX   equ NORMAL_WIDTH * 8
ROOM_HEIGHT_PX  equ ROOM_HEIGHT * 8
ROOM_SOURCE_X   equ NORMAL_LEFT * 8
WIDE_ROOM       equ 5
WIDE_ROOM_WIDTH_PX equ WIDE_WIDTH * 8
START_ROOM      equ 7
CRYSTAL_TOTAL   equ ROOM_COUNT

; ------------------------------------------------------------------------------------------
; Game constants
; ------------------------------------------------------------------------------------------
START_LIVES     equ 5
PLAYER_SPEED    equ 2           ; pixels per frame; positions stay even
MAX_X_NORMAL    equ NORMAL_WIDTH * 8 - 16
MAX_X_WIDE      equ WIDE_WIDTH * 8 - 16
MAX_Y           equ ROOM_HEIGHT * 8 - 16
HIT_DISTANCE    equ 12          ; sprites closer than this on both axes touch
ENTRY_GRACE     equ 25          ; frames without harm after entering a room
RESPAWN_GRACE   equ 100         ; frames of blinking without harm after losing a life
END_SCREEN_TIME equ 250         ; frames the game-over and win screens stay up

PLAY_ON         equ 0           ; values of play_state
PLAY_LOST       equ 1
PLAY_WON        equ 2

; Input bits, Kempston layout (1 = pressed).
IN_RIGHT        equ 0
IN_LEFT         equ 1
IN_DOWN         equ 2
IN_UP           equ 3
IN_FIRE         equ 4

; Enemy kinds (their sprites are 4 + 2 * kind and the next one) and axes.
ENEMY_BAT       equ 0
ENEMY_SPIDER    equ 1
ENEMY_GHOST     equ 2
ENEMY_SLIME     equ 3
ENEMY_SPARK     equ 4
AXIS_X          equ 0
AXIS_Y          equ 1
MAX_ENEMIES     equ 3

; Sprite record, addressed through IX; the player and every enemy have one.
S_X             equ 0           ; room-local position in pixels
S_Y             equ 1
S_GFX           equ 2           ; sprite picture number
S_ATTR          equ 3           ; colour given to the cells it covers
S_SHOWN         equ 4           ; 1 while it is on the screen
S_DRAWN_X       equ 5           ; screen x, y and picture it was drawn with (to erase it)
S_DRAWN_Y       equ 6
S_DRAWN_GFX     equ 7
S_KIND          equ 8           ; enemies: ENEMY_*
S_AXIS          equ 9           ; enemies: AXIS_X or AXIS_Y
S_VEL           equ 10          ; enemies: signed pixels per frame
S_MIN           equ 11          ; enemies: range along the axis
S_MAX           equ 12
SPRITE_SIZE     equ 16

; Character codes of the picture characters at the end of the font.
CH_HEART        equ 96
CH_GEM          equ 97
CH_ROCK_DOWN    equ 98
CH_ROCK_UP      equ 99
CH_SPARK        equ 100
CH_DOT          equ 101

; Colours: attribute = FLASH * 128 + BRIGHT * 64 + paper * 8 + ink.
BLACK           equ 0
BLUE            equ 1
RED             equ 2
MAGENTA         equ 3
GREEN           equ 4
CYAN            equ 5
YELLOW          equ 6
WHITE           equ 7
BRIGHT          equ 40h
FLASH           equ 80h
FLOOR_ATTR      equ BRIGHT + WHITE

        org LOAD_ADDRESS

; ------------------------------------------------------------------------------------------
; Interface: the variables a host reads and the flags it patches. The flags are set only
; here, never by the game's code, so a value poked into a running copy stays in force.
; ------------------------------------------------------------------------------------------
cur_room:       defb START_ROOM ; the room being played (or shown)
next_room:      defb START_ROOM ; where room_change goes; exits set it before calling
start_room:     defb START_ROOM ; the room a new game starts in
lives:          defb START_LIVES
play_state:     defb PLAY_ON    ; PLAY_LOST or PLAY_WON end the game
input_enabled:  defb 1          ; 0: the game sees no keys and no joystick
sound_enabled:  defb 1          ; 0: the beeper stays silent (and no time is spent on sound)
player_enabled: defb 1          ; 0: no player: not drawn, not moved, never hurt, collects nothing
lives_loss:     defb 1          ; lives lost per touch (0 for infinite lives)
enemies_harmful: defb 1         ; 0: touching an enemy does nothing
crystal_table:  defs ROOM_CELLS ; per room: 1 once its crystal has been collected
CRYSTAL_TABLE_SIZE equ ROOM_CELLS

; The enemies of the room on the screen, kept as one block so that a host can carry a room's
; enemies over when play arrives in it: room_change keeps them when enemies_room already
; names the room being entered.
enemy_state:
enemies_room:   defb 0FFh       ; the room whose enemies these are (0FFh: none)
enemy_count:    defb 0
enemy_list:     defs MAX_ENEMIES * SPRITE_SIZE
ENEMY_STATE_SIZE equ $ - enemy_state

; ------------------------------------------------------------------------------------------
; Start-up. The snapshot starts here with interrupts on in mode 2, I = HIGH IM2_TABLE.
; ------------------------------------------------------------------------------------------
entry:
        di
        ld sp,STACK_TOP
        ld a,HIGH IM2_TABLE
        ld i,a
        im 2
        xor a
        out (0FEh),a            ; black border, beeper off
        call build_row_table
        call shift_sprites
        ei
        jp title_shown          ; the snapshot's screen already holds the title

; The 50 Hz interrupt only counts frames; all the work is in the main loop.
isr:
        push af
        push hl
        ld hl,(frame_counter)
        inc hl
        ld (frame_counter),hl
        pop hl
        pop af
        ei
        reti

; ------------------------------------------------------------------------------------------
; Title screen
; ------------------------------------------------------------------------------------------
title:
        call clear_screen
        ld hl,title_script
        call run_script
title_shown:
        call wait_release
_wait:
        halt
        call animate_title
        call read_input
        bit IN_FIRE,a
        jr z,_wait
        ; fall through: SPACE starts a game

; Play begins: everything from here on sets up a new game from nothing but the constants above.
play_start:
hook_play_start:
        ld a,(start_room)
        ld (next_room),a
        ld a,START_LIVES
        ld (lives),a
        xor a
        ld (play_state),a
        ld (invulnerable),a
        ld (grace),a
        ld h,a
        ld l,a
        ld (sound_ptr),hl
        ld hl,crystal_table
        ld b,ROOM_CELLS
_clear:
        ld (hl),a
        inc hl
        djnz _clear
        ld a,0FFh
        ld (enemies_room),a
        ld (shown_lives),a
        ld (shown_crystals),a
        ld ix,player
        ld (ix+S_X),START_X
        ld (ix+S_Y),START_Y
        ld (ix+S_ATTR),BRIGHT + WHITE
        ld (ix+S_GFX),0
        xor a
        ld (player_facing),a
        call clear_screen
        call draw_panel
        call room_change
        ; fall through into the main loop

; ------------------------------------------------------------------------------------------
; Main loop: one pass per frame. Sprites are taken off the screen first and put back last,
; so everything in between sees the room without them.
; ------------------------------------------------------------------------------------------
main_loop:
        halt
        call erase_sprites
hook_crystal_sync:
        call sync_crystals      ; show this room's crystal and the panel as crystal_table says
        call move_player
        ld a,(exit_pending)
        or a
        jr z,main_stay
        call room_change
        jr main_loop
main_stay:
        call move_enemies
        call check_enemies
        call check_crystal
        call animate_crystal
        call draw_sprites
        call sound_frame
        ld a,(play_state)
        or a
        jr z,main_loop
        ; fall through: the game has been lost or won

; ------------------------------------------------------------------------------------------
; End of a game: the game-over or the win screen, then back to the title.
; ------------------------------------------------------------------------------------------
end_game:
hook_game_over:
        ld a,(play_state)
        push af
        ld b,25                 ; let the last moment sink in
_pause:
        halt
        push bc
        call sound_frame
        pop bc
        djnz _pause
        call clear_screen
        pop af
        ld hl,lost_script
        ld de,sfx_lost
        cp PLAY_WON
        jr nz,_show
        ld hl,won_script
        ld de,sfx_won
_show:
        push de
        call run_script
        pop hl
        call start_sound
        call wait_release
        ld b,END_SCREEN_TIME
_stay:
        halt
        push bc
        call sound_frame
        call animate_title
        pop bc
        ld a,b
        cp END_SCREEN_TIME - 50 ; SPACE is only taken after a second
        jr nc,_next
        push bc
        call read_input
        pop bc
        bit IN_FIRE,a
        jr nz,_done
_next:
        djnz _stay
_done:
        jp title

; Waits until SPACE and fire are released, so one press does not count twice.
wait_release:
        halt
        call read_input
        bit IN_FIRE,a
        jr nz,wait_release
        ret

        include "screen.asm"
        include "sprites.asm"
        include "room.asm"
        include "play.asm"
        include "sound.asm"
        include "screens.asm"
        include "font.asm"
        include "graphics.asm"
        include "rooms.asm"

; ------------------------------------------------------------------------------------------
; Variables that need no initial value
; ------------------------------------------------------------------------------------------
frame_counter:  defw 0
exit_pending:   defb 0          ; set by move_player when the player walks out of the room
invulnerable:   defb 0          ; frames left of blinking immunity after losing a life
grace:          defb 0          ; frames left of immunity after entering a room
player_facing:  defb 0          ; 0 right, 2 left (added to the picture number)
entry_x:        defb 0          ; where the player entered this room (respawn point)
entry_y:        defb 0
room_ptr:       defw 0          ; the current room's record
room_width:     defb 0          ; cells
room_left:      defb 0          ; screen column of the room's first cell
room_left_px:   defb 0
room_max_x:     defb 0          ; largest player x inside the room
crystal_x:      defb 0          ; the crystal's position (room-local pixels)
crystal_y:      defb 0
crystal_shown:  defb 0          ; 1 while the crystal is drawn
shown_lives:    defb 0          ; what the panel shows (0FFh: redraw)
shown_crystals: defb 0
player:         defs SPRITE_SIZE

row_table:      defs 192 * 2    ; screen address of each pixel row
                defs (256 - ($ AND 255)) AND 255
resolved_kinds: defs CELL_KINDS * 4 ; cell_kinds with this room's colours (within one page)
shifted_sprites: defs SPRITE_COUNT * 8 * 48     ; each picture in eight shifts, 3 bytes a row
CODE_END:

        if CODE_END > STACK_TOP - 256
        .error "the program has grown into the stack"
        endif

; ------------------------------------------------------------------------------------------
; Interrupt vectors
; ------------------------------------------------------------------------------------------
        org ISR_ADDRESS
        jp isr
        org IM2_TABLE
im2_table:
        defs 257, HIGH ISR_ADDRESS

        end entry

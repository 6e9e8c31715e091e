; The game's own 8x8 font: codes 32 to 95 (space, punctuation, digits, capitals),
; then a few picture characters. Each glyph is eight rows, top first, bit 7 leftmost;
; letters use rows 0-6 so that text lines keep a one-pixel gap.

font:
; 32: space
        defb %00000000
        defb %00000000
        defb %00000000
        defb %00000000
        defb %00000000
        defb %00000000
        defb %00000000
        defb %00000000
; 33: !
        defb %00110000
        defb %00110000
        defb %00110000
        defb %00110000
        defb %00000000
        defb %00110000
        defb %00110000
        defb %00000000
; 34: "
        defb %01101100
        defb %01101100
        defb %00100100
        defb %00000000
        defb %00000000
        defb %00000000
        defb %00000000
        defb %00000000
; 35: #
        defb %01101100
        defb %11111110
        defb %01101100
        defb %01101100
        defb %01101100
        defb %11111110
        defb %01101100
        defb %00000000
; 36: $
        defb %00010000
        defb %01111110
        defb %11010000
        defb %01111100
        defb %00010110
        defb %11111100
        defb %00010000
        defb %00000000
; 37: %
        defb %11000110
        defb %11001100
        defb %00011000
        defb %00110000
        defb %01100000
        defb %11001100
        defb %10001100
        defb %00000000
; 38: &
        defb %01111000
        defb %11001100
        defb %01111000
        defb %11101110
        defb %11001100
        defb %11001110
        defb %01110110
        defb %00000000
; 39: apostrophe
        defb %00110000
        defb %00110000
        defb %01100000
        defb %00000000
        defb %00000000
        defb %00000000
        defb %00000000
        defb %00000000
; 40: (
        defb %00011000
        defb %00110000
        defb %01100000
        defb %01100000
        defb %01100000
        defb %00110000
        defb %00011000
        defb %00000000
; 41: )
        defb %01100000
        defb %00110000
        defb %00011000
        defb %00011000
        defb %00011000
        defb %00110000
        defb %01100000
        defb %00000000
; 42: *
        defb %00000000
        defb %01101100
        defb %00111000
        defb %11111110
        defb %00111000
        defb %01101100
        defb %00000000
        defb %00000000
; 43: +
        defb %00000000
        defb %00110000
        defb %00110000
        defb %11111100
        defb %00110000
        defb %00110000
        defb %00000000
        defb %00000000
; 44: ,
        defb %00000000
        defb %00000000
        defb %00000000
        defb %00000000
        defb %00000000
        defb %00110000
        defb %00110000
        defb %01100000
; 45: -
        defb %00000000
        defb %00000000
        defb %00000000
        defb %11111100
        defb %00000000
        defb %00000000
        defb %00000000
        defb %00000000
; 46: .
        defb %00000000
        defb %00000000
        defb %00000000
        defb %00000000
        defb %00000000
        defb %00110000
        defb %00110000
        defb %00000000
; 47: /
        defb %00000110
        defb %00001100
        defb %00011000
        defb %00110000
        defb %01100000
        defb %11000000
        defb %10000000
        defb %00000000
; 48: 0
        defb %01111100
        defb %11001110
        defb %11010110
        defb %11010110
        defb %11010110
        defb %11100110
        defb %01111100
        defb %00000000
; 49: 1
        defb %00110000
        defb %01110000
        defb %11110000
        defb %00110000
        defb %00110000
        defb %00110000
        defb %11111100
        defb %00000000
; 50: 2
        defb %01111100
        defb %11000110
        defb %00000110
        defb %00111100
        defb %01100000
        defb %11000000
        defb %11111110
        defb %00000000
; 51: 3
        defb %01111100
        defb %11000110
        defb %00000110
        defb %00011100
        defb %00000110
        defb %11000110
        defb %01111100
        defb %00000000
; 52: 4
        defb %00001100
        defb %00011100
        defb %00111100
        defb %01101100
        defb %11111110
        defb %00001100
        defb %00001100
        defb %00000000
; 53: 5
        defb %11111110
        defb %11000000
        defb %11111100
        defb %00000110
        defb %00000110
        defb %11000110
        defb %01111100
        defb %00000000
; 54: 6
        defb %00111100
        defb %01100000
        defb %11000000
        defb %11111100
        defb %11000110
        defb %11000110
        defb %01111100
        defb %00000000
; 55: 7
        defb %11111110
        defb %00000110
        defb %00001100
        defb %00011000
        defb %00110000
        defb %00110000
        defb %00110000
        defb %00000000
; 56: 8
        defb %01111100
        defb %11000110
        defb %11000110
        defb %01111100
        defb %11000110
        defb %11000110
        defb %01111100
        defb %00000000
; 57: 9
        defb %01111100
        defb %11000110
        defb %11000110
        defb %01111110
        defb %00000110
        defb %00001100
        defb %01111000
        defb %00000000
; 58: :
        defb %00000000
        defb %00110000
        defb %00110000
        defb %00000000
        defb %00110000
        defb %00110000
        defb %00000000
        defb %00000000
; 59: semicolon
        defb %00000000
        defb %00110000
        defb %00110000
        defb %00000000
        defb %00110000
        defb %00110000
        defb %01100000
        defb %00000000
; 60: <
        defb %00001100
        defb %00011000
        defb %00110000
        defb %01100000
        defb %00110000
        defb %00011000
        defb %00001100
        defb %00000000
; 61: =
        defb %00000000
        defb %00000000
        defb %11111100
        defb %00000000
        defb %11111100
        defb %00000000
        defb %00000000
        defb %00000000
; 62: >
        defb %01100000
        defb %00110000
        defb %00011000
        defb %00001100
        defb %00011000
        defb %00110000
        defb %01100000
        defb %00000000
; 63: ?
        defb %01111100
        defb %11000110
        defb %00001100
        defb %00011000
        defb %00011000
        defb %00000000
        defb %00011000
        defb %00000000
; 64: @
        defb %01111100
        defb %11000110
        defb %11011110
        defb %11011110
        defb %11011100
        defb %11000000
        defb %01111100
        defb %00000000
; 65: A
        defb %00111000
        defb %01101100
        defb %11000110
        defb %11000110
        defb %11111110
        defb %11000110
        defb %11000110
        defb %00000000
; 66: B
        defb %11111100
        defb %11000110
        defb %11000110
        defb %11111100
        defb %11000110
        defb %11000110
        defb %11111100
        defb %00000000
; 67: C
        defb %01111100
        defb %11000110
        defb %11000000
        defb %11000000
        defb %11000000
        defb %11000110
        defb %01111100
        defb %00000000
; 68: D
        defb %11111000
        defb %11001100
        defb %11000110
        defb %11000110
        defb %11000110
        defb %11001100
        defb %11111000
        defb %00000000
; 69: E
        defb %11111110
        defb %11000000
        defb %11000000
        defb %11111100
        defb %11000000
        defb %11000000
        defb %11111110
        defb %00000000
; 70: F
        defb %11111110
        defb %11000000
        defb %11000000
        defb %11111100
        defb %11000000
        defb %11000000
        defb %11000000
        defb %00000000
; 71: G
        defb %01111100
        defb %11000110
        defb %11000000
        defb %11011110
        defb %11000110
        defb %11000110
        defb %01111110
        defb %00000000
; 72: H
        defb %11000110
        defb %11000110
        defb %11000110
        defb %11111110
        defb %11000110
        defb %11000110
        defb %11000110
        defb %00000000
; 73: I
        defb %11111100
        defb %00110000
        defb %00110000
        defb %00110000
        defb %00110000
        defb %00110000
        defb %11111100
        defb %00000000
; 74: J
        defb %00011110
        defb %00000110
        defb %00000110
        defb %00000110
        defb %11000110
        defb %11000110
        defb %01111100
        defb %00000000
; 75: K
        defb %11000110
        defb %11001100
        defb %11011000
        defb %11110000
        defb %11011000
        defb %11001100
        defb %11000110
        defb %00000000
; 76: L
        defb %11000000
        defb %11000000
        defb %11000000
        defb %11000000
        defb %11000000
        defb %11000000
        defb %11111110
        defb %00000000
; 77: M
        defb %11000110
        defb %11101110
        defb %11111110
        defb %11010110
        defb %11000110
        defb %11000110
        defb %11000110
        defb %00000000
; 78: N
        defb %11000110
        defb %11100110
        defb %11110110
        defb %11011110
        defb %11001110
        defb %11000110
        defb %11000110
        defb %00000000
; 79: O
        defb %01111100
        defb %11000110
        defb %11000110
        defb %11000110
        defb %11000110
        defb %11000110
        defb %01111100
        defb %00000000
; 80: P
        defb %11111100
        defb %11000110
        defb %11000110
        defb %11111100
        defb %11000000
        defb %11000000
        defb %11000000
        defb %00000000
; 81: Q
        defb %01111100
        defb %11000110
        defb %11000110
        defb %11000110
        defb %11010110
        defb %11001100
        defb %01110110
        defb %00000000
; 82: R
        defb %11111100
        defb %11000110
        defb %11000110
        defb %11111100
        defb %11011000
        defb %11001100
        defb %11000110
        defb %00000000
; 83: S
        defb %01111100
        defb %11000110
        defb %11000000
        defb %01111100
        defb %00000110
        defb %11000110
        defb %01111100
        defb %00000000
; 84: T
        defb %11111100
        defb %00110000
        defb %00110000
        defb %00110000
        defb %00110000
        defb %00110000
        defb %00110000
        defb %00000000
; 85: U
        defb %11000110
        defb %11000110
        defb %11000110
        defb %11000110
        defb %11000110
        defb %11000110
        defb %01111100
        defb %00000000
; 86: V
        defb %11000110
        defb %11000110
        defb %11000110
        defb %11000110
        defb %01101100
        defb %00111000
        defb %00010000
        defb %00000000
; 87: W
        defb %11000110
        defb %11000110
        defb %11000110
        defb %11010110
        defb %11111110
        defb %11101110
        defb %11000110
        defb %00000000
; 88: X
        defb %11000110
        defb %01101100
        defb %00111000
        defb %00111000
        defb %00111000
        defb %01101100
        defb %11000110
        defb %00000000
; 89: Y
        defb %11001100
        defb %11001100
        defb %11001100
        defb %01111000
        defb %00110000
        defb %00110000
        defb %00110000
        defb %00000000
; 90: Z
        defb %11111110
        defb %00000110
        defb %00001100
        defb %00011000
        defb %00110000
        defb %01100000
        defb %11111110
        defb %00000000
; 91: [
        defb %01111000
        defb %01100000
        defb %01100000
        defb %01100000
        defb %01100000
        defb %01100000
        defb %01111000
        defb %00000000
; 92: backslash
        defb %11000000
        defb %01100000
        defb %00110000
        defb %00011000
        defb %00001100
        defb %00000110
        defb %00000010
        defb %00000000
; 93: ]
        defb %01111000
        defb %00011000
        defb %00011000
        defb %00011000
        defb %00011000
        defb %00011000
        defb %01111000
        defb %00000000
; 94: ^
        defb %00110000
        defb %01111000
        defb %11001100
        defb %00000000
        defb %00000000
        defb %00000000
        defb %00000000
        defb %00000000
; 95: _
        defb %00000000
        defb %00000000
        defb %00000000
        defb %00000000
        defb %00000000
        defb %00000000
        defb %00000000
        defb %11111111
; 96: CH_HEART
        defb %01101100
        defb %11111110
        defb %11111110
        defb %11111110
        defb %01111100
        defb %00111000
        defb %00010000
        defb %00000000
; 97: CH_GEM
        defb %00000000
        defb %01111100
        defb %11010110
        defb %11111110
        defb %01101100
        defb %00111000
        defb %00010000
        defb %00000000
; 98: CH_ROCK_DOWN
        defb %11111111
        defb %11011101
        defb %10101011
        defb %01000100
        defb %00000000
        defb %00000000
        defb %00000000
        defb %00000000
; 99: CH_ROCK_UP
        defb %00000000
        defb %00000000
        defb %00000000
        defb %00000000
        defb %00100010
        defb %11010101
        defb %10111011
        defb %11111111
; 100: CH_SPARK
        defb %00010000
        defb %00010000
        defb %00111000
        defb %11111110
        defb %00111000
        defb %00010000
        defb %00010000
        defb %00000000
; 101: CH_DOT
        defb %00000000
        defb %00000000
        defb %00000000
        defb %00010000
        defb %00000000
        defb %00000000
        defb %00000000
        defb %00000000
FONT_END:

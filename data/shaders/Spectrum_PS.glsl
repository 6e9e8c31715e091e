// Spectrum_PS.glsl: decodes a room's raw Spectrum screen bytes into colour.
// The program prepends its own version line; this file must not have one.
//
// Every room's 6912-byte screen (6144 bitmap bytes in the Spectrum's interleaved row order, then
// 768 attribute bytes) sits in gDisplay at linear byte slot * screen_bytes + offset, where linear
// byte n is texel (n mod gDataPitch, n div gDataPitch). gMask has the same addressing, one bit per
// bitmap pixel (bit 7 the leftmost); a set bit marks the room's background: black pixels that the
// game's mask builder reached by flood fill from its seeds. A slot whose mask was never built is
// all ones.
//
// How rooms that overlap show through each other (render_option bit 0 set; only games whose
// rooms overlap set it, and panels are always drawn with render_option 0):
//   - Rooms are drawn in tile order with depth testing and blending off, so a later room covers
//     an earlier one. A fragment is discarded where its mask bit is set and its colour is black
//     (either brightness), which leaves the pixel of whatever room was drawn before it there, or
//     the black the window was cleared to. A room on its own looks the same either way; where
//     rooms overlap, the room further back shows through the nearer one's black background, and
//     the nearer room's own pixels (including black ones enclosed by its picture, which the flood
//     fill did not reach) cover what lies behind. The modules order their rooms back to front.
//   - The colour is looked at, not only the mask: a sprite that moves over a mask built earlier
//     stays visible, and a room whose mask was never built (all ones: games that never build
//     masks, or a screen the game has not finished) shows its picture with every black pixel
//     transparent, so overlapping rooms still show through each other.
//   - The checker bit (grid parity of the room) is not needed for this: which of two overlapping
//     rooms wins where both have foreground is decided by drawing order alone, and without depth
//     testing a fragment cannot change that order. It does not alter any colour.
// With render_option 0 the mask is ignored and every room shows its whole rectangle.

layout(std140) uniform PSConstants {
    int flash;          // Spectrum flash phase, 0 or 1
    int render_option;  // bit 0: overlapping rooms, masked background shows through
    int reserved0;
    int reserved1;
};

uniform sampler2D gPalette;   // 16 x 1: index bright * 8 + colour (PaletteColour in src/machine/screen.h)
uniform usampler2D gDisplay;  // screen bytes of every room
uniform usampler2D gMask;     // background bits of every room
uniform uint gDataPitch;      // texture width in texels

noperspective in vec2 v_local;
flat in uvec2 v_source;
flat in uint v_slot;
flat in uint v_screen_bytes;
flat in uint v_checker;
flat in uvec2 v_size;

out vec4 frag_colour;

uint FetchByte(usampler2D data, uint n) {
    ivec2 size = textureSize(data, 0);
    uint row = n / gDataPitch;
    if (row >= uint(size.y)) return 0u;  // beyond the last slot: nothing there
    return texelFetch(data, ivec2(int(n % gDataPitch), int(row)), 0).r;
}

void main() {
    uvec2 inside = uvec2(clamp(floor(v_local), vec2(0.0), vec2(v_size) - 1.0));
    uint x = min(v_source.x + inside.x, 255u);
    uint y = min(v_source.y + inside.y, 191u);

    // Spectrum display file: y = 64 * third + 8 * character row + pixel row. This is the shader's
    // own copy of the rules in src/machine/screen.h (BitmapOffset, AttributeOffset, PixelColour,
    // PaletteIndex), which the mask fill, the map picture and the tools use: change both together.
    uint bitmap = ((y & 0xC0u) << 5) | ((y & 7u) << 8) | ((y & 0x38u) << 2) | (x >> 3);
    uint attribute_offset = 6144u + (y >> 3) * 32u + (x >> 3);
    uint base = v_slot * v_screen_bytes;
    uint bit = 0x80u >> (x & 7u);

    uint pixels = FetchByte(gDisplay, base + bitmap);
    uint attr = FetchByte(gDisplay, base + attribute_offset);
    uint ink = attr & 7u;
    uint paper = (attr >> 3) & 7u;
    bool set = (pixels & bit) != 0u;
    if ((attr & 0x80u) != 0u && flash == 1) set = !set;
    uint number = set ? ink : paper;
    if ((render_option & 1) != 0 && number == 0u && (FetchByte(gMask, base + bitmap) & bit) != 0u) discard;

    uint colour = number + ((attr & 0x40u) != 0u ? 8u : 0u);
    frag_colour = texelFetch(gPalette, ivec2(int(colour), 0), 0);
}

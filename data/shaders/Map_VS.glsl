// Map_VS.glsl: places one quad per instance (a room of the map or a docked panel).
// The program prepends its own version line; this file must not have one.
//
// No vertex data exists: every instance is a 4-vertex triangle strip and the corner comes from
// gl_VertexID (0 top-left, 1 top-right, 2 bottom-left, 3 bottom-right).

layout(std140) uniform VSConstants {
    int map_width;     // map bounding box, Spectrum pixels
    int map_height;
    float camera_x;    // window-pixel offset of map x = 0, times scale_x
    float camera_y;
    float scale_x;     // map_width / window width in pixels
    float scale_y;
    float zoom;        // window pixels per Spectrum pixel
    int screen_bytes;  // bytes per room slot
};

layout(location = 0) in float in_x;        // map position (rooms) or panel units (panels)
layout(location = 1) in float in_y;
layout(location = 2) in uint in_width;     // Spectrum pixels
layout(location = 3) in uint in_height;
layout(location = 4) in uint in_source_x;  // picture origin inside the 256x192 screen
layout(location = 5) in uint in_source_y;
layout(location = 6) in uint in_slot;      // data-texture slot
layout(location = 7) in uint in_checker;   // grid parity of a room, 0 for panels

// Position inside the picture in Spectrum pixels, interpolated without perspective so that a
// window pixel centre lands strictly inside the Spectrum pixel it belongs to.
noperspective out vec2 v_local;
flat out uvec2 v_source;
flat out uint v_slot;
flat out uint v_screen_bytes;
flat out uint v_checker;
flat out uvec2 v_size;

void main() {
    vec2 corner = vec2(float(gl_VertexID & 1), float(gl_VertexID >> 1));
    vec2 size = vec2(float(in_width), float(in_height));
    vec2 local = corner * size;

    // Window pixel of the corner; the window is map_width / scale_x by map_height / scale_y.
    vec2 pixel = (vec2(in_x, in_y) + local) * zoom + vec2(camera_x / scale_x, camera_y / scale_y);
    vec2 window = vec2(float(map_width) / scale_x, float(map_height) / scale_y);
    vec2 ndc = pixel / window * 2.0 - 1.0;
    gl_Position = vec4(ndc.x, -ndc.y, 0.0, 1.0);

    v_local = local;
    v_source = uvec2(in_source_x, in_source_y);
    v_slot = in_slot;
    v_screen_bytes = uint(screen_bytes);
    v_checker = in_checker;
    v_size = uvec2(in_width, in_height);
}

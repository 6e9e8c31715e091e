// Draws the browser's fallback thumbnails at build time: "missing.png" (a question mark),
// "folder.png" (a folder) and "parent.png" (an up arrow), each a 256x192 dark framed picture.
// Shapes are signed distance functions sampled 4x4 per pixel, so edges are smooth without any
// drawing library. Usage: make_thumbnails <output folder>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#include <stb_image_write.h>
#pragma GCC diagnostic pop

#include "machine/screen.h"

namespace {

// The size of a snapshot's thumbnail: a Spectrum screen.
constexpr int kWidth = kScreenWidth;
constexpr int kHeight = kScreenHeight;
constexpr float kPi = 3.14159265358979f;

struct Vec {
  float x, y;
};
Vec operator-(Vec a, Vec b) { return {a.x - b.x, a.y - b.y}; }
float Length(Vec v) { return std::sqrt(v.x * v.x + v.y * v.y); }

struct Color {
  uint8_t r, g, b;
};

// A distance: negative inside the shape, positive outside, in pixels.
using Shape = std::function<float(Vec)>;

Shape RoundBox(Vec min, Vec max, float radius) {
  return [=](Vec p) {
    Vec centre{(min.x + max.x) / 2, (min.y + max.y) / 2};
    Vec half{(max.x - min.x) / 2 - radius, (max.y - min.y) / 2 - radius};
    Vec q{std::fabs(p.x - centre.x) - half.x, std::fabs(p.y - centre.y) - half.y};
    Vec outside{std::max(q.x, 0.0f), std::max(q.y, 0.0f)};
    return Length(outside) + std::min(std::max(q.x, q.y), 0.0f) - radius;
  };
}

// The outline of a rounded box, `width` thick, inside its edge.
Shape RoundFrame(Vec min, Vec max, float radius, float width) {
  Shape box = RoundBox(min, max, radius);
  return [=](Vec p) { return std::fabs(box(p) + width / 2) - width / 2; };
}

Shape Capsule(Vec a, Vec b, float half_width) {
  return [=](Vec p) {
    Vec pa = p - a, ba = b - a;
    float t = std::clamp((pa.x * ba.x + pa.y * ba.y) / (ba.x * ba.x + ba.y * ba.y), 0.0f, 1.0f);
    return Length({pa.x - ba.x * t, pa.y - ba.y * t}) - half_width;
  };
}

Shape Disc(Vec centre, float radius) {
  return [=](Vec p) { return Length(p - centre) - radius; };
}

// A stroked circular arc with round ends, from angle `from` to `to` (radians, y pointing down,
// from < to).
Shape Arc(Vec centre, float radius, float from, float to, float half_width) {
  Vec start{centre.x + radius * std::cos(from), centre.y + radius * std::sin(from)};
  Vec end{centre.x + radius * std::cos(to), centre.y + radius * std::sin(to)};
  return [=](Vec p) {
    float angle = std::atan2(p.y - centre.y, p.x - centre.x);
    for (float a : {angle, angle - 2 * kPi, angle + 2 * kPi}) {
      if (a >= from && a <= to) return std::fabs(Length(p - centre) - radius) - half_width;
    }
    return std::min(Length(p - start), Length(p - end)) - half_width;
  };
}

// A convex polygon given clockwise on screen (y down).
Shape Polygon(std::vector<Vec> points) {
  return [=](Vec p) {
    float inside = -1e9f;
    for (size_t i = 0; i < points.size(); ++i) {
      Vec a = points[i], b = points[(i + 1) % points.size()];
      Vec edge = b - a;
      float length = Length(edge);
      // Positive on the outer side of the edge for a clockwise polygon in y-down coordinates.
      float distance = ((p.x - a.x) * edge.y - (p.y - a.y) * edge.x) / length;
      inside = std::max(inside, distance);
    }
    return inside;
  };
}

Shape Union(std::vector<Shape> shapes) {
  return [=](Vec p) {
    float d = 1e9f;
    for (const Shape& s : shapes) d = std::min(d, s(p));
    return d;
  };
}

class Picture {
 public:
  Picture() : rgb_(static_cast<size_t>(kWidth) * kHeight * 3) {}

  void Fill(Color c) {
    for (size_t i = 0; i < rgb_.size(); i += 3) {
      rgb_[i] = c.r;
      rgb_[i + 1] = c.g;
      rgb_[i + 2] = c.b;
    }
  }

  // Paints the shape over what is there, weighting each pixel by how much of it the shape covers.
  void Paint(const Shape& shape, Color c) {
    constexpr int kSamples = 4;
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        int covered = 0;
        for (int sy = 0; sy < kSamples; ++sy) {
          for (int sx = 0; sx < kSamples; ++sx) {
            Vec p{x + (sx + 0.5f) / kSamples, y + (sy + 0.5f) / kSamples};
            if (shape(p) <= 0) ++covered;
          }
        }
        if (covered == 0) continue;
        float a = static_cast<float>(covered) / (kSamples * kSamples);
        uint8_t* px = &rgb_[(static_cast<size_t>(y) * kWidth + x) * 3];
        const uint8_t target[3] = {c.r, c.g, c.b};
        for (int k = 0; k < 3; ++k) px[k] = static_cast<uint8_t>(std::lround(px[k] + (target[k] - px[k]) * a));
      }
    }
  }

  bool Save(const std::filesystem::path& path) const {
    return stbi_write_png(path.string().c_str(), kWidth, kHeight, 3, rgb_.data(), kWidth * 3) != 0;
  }

 private:
  std::vector<uint8_t> rgb_;
};

// The dark framed background every fallback shares.
Picture Background() {
  Picture picture;
  picture.Fill({22, 22, 30});
  picture.Paint(RoundBox({6, 6}, {250, 186}, 14), {32, 32, 44});
  picture.Paint(RoundFrame({6, 6}, {250, 186}, 14, 3), {70, 70, 90});
  return picture;
}

Picture Missing() {
  Picture picture = Background();
  Color ink{180, 180, 200};
  // The hook: an arc from the left over the top, curling down to the right, then a tail to the
  // centre line and a short stem.
  Vec centre{128, 74};
  float radius = 24;
  Vec curl_end{centre.x + radius * std::cos(kPi / 3), centre.y + radius * std::sin(kPi / 3)};
  picture.Paint(Union({Arc(centre, radius, -kPi, kPi / 3, 8), Capsule(curl_end, {128, 110}, 8),
                       Capsule({128, 110}, {128, 118}, 8)}),
                ink);
  picture.Paint(Disc({128, 142}, 9), ink);
  return picture;
}

Picture Folder() {
  Picture picture = Background();
  // The back with its tab, then the lighter front flap.
  picture.Paint(Union({RoundBox({76, 56}, {124, 82}, 6), RoundBox({76, 68}, {180, 140}, 7)}), {170, 128, 52});
  picture.Paint(RoundBox({76, 84}, {180, 140}, 7), {214, 170, 84});
  return picture;
}

Picture Parent() {
  Picture picture = Background();
  Color ink{140, 180, 220};
  picture.Paint(Union({Polygon({{128, 46}, {174, 98}, {82, 98}}), RoundBox({113, 92}, {143, 146}, 4)}), ink);
  return picture;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
    return 2;
  }
  std::filesystem::path out = argv[1];
  std::filesystem::create_directories(out);
  bool ok =
      Missing().Save(out / "missing.png") && Folder().Save(out / "folder.png") && Parent().Save(out / "parent.png");
  if (!ok) {
    std::fprintf(stderr, "make_thumbnails: cannot write into %s\n", out.string().c_str());
    return 1;
  }
  return 0;
}

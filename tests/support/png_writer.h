// Saves RGBA pixels as a PNG file for a person to look at (screenshots of tests).
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

// rgba holds width * height * 4 bytes; bottom_up is true for glReadPixels order.
bool SavePng(const std::filesystem::path& path, int width, int height, const std::vector<uint8_t>& rgba,
             bool bottom_up);

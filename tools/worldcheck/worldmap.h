// A checked world from above, north up and east to the right, with what its
// checks found and the path of a walk, written as an indexed PNG.
#pragma once

#include <string>

#include "checks.h"

// Each pixel of the mode 13h screen the map is drawn on becomes
// MAP_ZOOM x MAP_ZOOM pixels of the PNG.
enum { MAP_ZOOM = 3, MAP_WIDTH = 320 * MAP_ZOOM, MAP_HEIGHT = 200 * MAP_ZOOM };

// World units for one screen pixel, and the world point at the centre of
// the screen's top left pixel.
struct MapView {
    int32_t units = 1;
    int32_t left = 0;
    int32_t top = 0;
    double box[4] = {}; // the world with a small margin: west, south, east, north
};

struct WorldMap {
    MapView view;
    bool lettered = false; // false when font8x8.fnt was not found: a map without words
    bool written = false;
};

// Needs a machine of its own: it sets mode 13h and leaves the text mode on.
WorldMap writeMap(const CheckedWorld &world, const Points &walk, const std::string &file);

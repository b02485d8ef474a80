// The editor's engine: mkworld's builder and worldcheck's checks behind a
// few calls the page's editor makes (web/page/editor*.js), compiled for the
// page as a module of its own (editor.js) and natively for its tests. It
// works in the current directory, which holds the world's other files
// (trig.dat and the three textures): each build writes wall.dat, tree.dat
// and render.cfg there and loads them with the program's own loaders.
//
// Every call answers with JSON text, which stays valid until the next call.
#pragma once

#include <cstdint>

extern "C" {

// The plan's text (docs/worlds.md's language, called plan.txt in the
// messages) built and loaded:
//   {"built": true, "summary", "files": {"wall.dat", "tree.dat", "render.cfg"},
//    "walls": [{"x1", "y1", "x2", "y2", "span", "line", "drawn", "leaf", "side": [nx, ny]}],
//    "cells": [{"leaf", "x0", "y0", "x1", "y1"}], "splits": [[x1, y1, x2, y2]],
//    "start": [x, y, heading], "box": [west, south, east, north], "ms": {...}}
// walls are wall.dat's, with the plan's line each comes from and the side it
// shows (a unit vector; [0, 0] for one never drawn); a cell's open bound is
// null. A plan that cannot be built gives
//   {"built": false, "faults": [{"line", "text"}]} (line 0: of no one line).
const char *editor_build(const char *plan);

// The checks of the world the last build loaded, as worldcheck --step STEP
// --rays RAYS makes them:
//   {"checked": true, "step", "rays", "summary", "notes": [...],
//    "problems": [{"text", "more", "mend", "walls": [...], "gap": [x, y] | null,
//                  "at": [x, y] | null}],
//    "reached": {"step", "x", "y", "points": [x, y, ...]}, "ms"}
// problems worst first, as worldcheck tells them.
const char *editor_check(int32_t step, int32_t rays);

// A picture of one's own (RGBA, row by row) written as the texture NAME
// (wall.pcx, floor.pcx or ceiling.pcx) in the palette of ceiling.pcx, as
// docs/worlds.md's recipe converts a picture; turned about its diagonal when
// transpose is set, as the wall texture is laid. {"written": true, "width",
// "height"} or {"written": false, "text"}.
const char *editor_texture(const char *name, const uint8_t *rgba, int32_t width, int32_t height,
                           int32_t transpose);
}

// A floor plan as a person writes it in a text editor, read into the walls
// it stands for (docs/worlds.md has the language). Nothing here ends the
// program: a plan that cannot be read comes back with its faults, one line
// each, naming the file and the line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "../../src/render.h"
#include "../fmt.h"

// One wall as render draws it: seen only from its right, looking from its
// first end to its second.
struct PlanWall {
    int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    int32_t span = 0; // texture columns across the whole wall
    int line = 0;     // of the plan, for messages
    bool blocks = false; // never drawn, only stops the viewer
};

struct Plan {
    std::vector<PlanWall> walls; // drawn ones and blocks, in the plan's order
    int32_t startX = 0, startY = 0, heading = 0;
    std::vector<std::string> faults; // empty when the plan was taken
};

// Bounds the plan is held to beyond the coordinates' own: the walls the
// plan may make (a wall seen from both sides counts twice), as many as a
// built world may hold; and the faults told of one plan.
enum { PLAN_WALL_LIMIT = BUILT_WALL_LIMIT, PLAN_FAULT_LIMIT = 20 };

// name: how the plan's messages call the file ("plan.txt line 12: ...").
Plan readPlan(const std::string &text, const std::string &name);


// Whether the two segments cross at a point inside both (meeting at an end,
// ending on the other, or lying along one line is no crossing).
bool segmentsCross(const PlanWall &a, const PlanWall &b);

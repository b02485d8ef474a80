// A world built from a plan read without faults: the files mkworld writes
// (wall.dat, tree.dat, render.cfg) and what it says of them. The page's
// editor builds its worlds through the same call.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "plan.h"
#include "tree.h"

struct BuiltWorld {
    BuiltTree tree;
    size_t drawn = 0;            // the plan's drawn walls
    int blocks = 0;              // walls that only block: wall.dat's last ones
    std::vector<int> lineOfWall; // by wall of wall.dat, the plan's line it comes from
    std::string wallDat, treeDat, renderCfg;
    std::string fault;   // why no world can be built, or empty
    std::string summary; // "11 walls drawn, none cut, 0 blocking only; 1 node, 1 leaf, depth 0"
};

// planName: how the messages and tree.dat's comment call the plan's file.
BuiltWorld buildWorld(const Plan &plan, const std::string &planName);

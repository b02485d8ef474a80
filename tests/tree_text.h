// A tree as tree.dat holds it, its nodes numbered level by level from the
// root, each split's high child before its low one.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "../src/render.h"

inline std::string treeText(BSPNode *root)
{
    std::vector<BSPNode *> order = {root};
    std::map<BSPNode *, size_t> id = {{root, 0}};
    for (size_t k = 0; k < order.size(); k++)
        if (order[k]->isSplit)
            for (BSPNode *child : {order[k]->high, order[k]->low}) {
                id[child] = order.size();
                order.push_back(child);
            }
    std::string text = "render tree 1\nnodes " + std::to_string(order.size()) + "\n";
    for (BSPNode *n : order) {
        if (n->isSplit) {
            text += "split " + std::to_string(id[n]) + (n->axis == 1 ? " x " : " y ") + std::to_string(n->split) +
                    " " + std::to_string(id[n->high]) + " " + std::to_string(id[n->low]) + "\n";
            continue;
        }
        std::string walls;
        int count = 0;
        for (WallRef *r = n->wallRefs; r; r = r->next, count++)
            walls += " " + std::to_string(r->wall);
        text += "leaf " + std::to_string(id[n]) + " " + std::to_string(count) + walls + "\n";
    }
    return text;
}

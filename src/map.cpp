// The built-in BSP tree over walls 0 to 48.
#include "render.h"

BSPNode *BSPTree;

void BSPSetup()
{
}

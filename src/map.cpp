// The BSP tree: the built-in one over walls 0 to 48, or a built world's
// read from its tree.dat.
#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "render.h"

BSPNode *BSPTree;

// Node numbers follow the map: 0 is the root, 2..17 split, 18..35 leaves.
enum { NODE_COUNT = 36 };

struct SplitEntry {
    int node;
    uint8_t axis; // 1: x = split, 0: y = split
    int32_t split;
    int high;
    int low;
};

static const SplitEntry splits[] = {
    {0, 1, 880, 12, 2},   {2, 1, 360, 7, 3},   {3, 0, 400, 5, 4},   {4, 0, 240, 21, 22},
    {5, 1, 160, 6, 18},   {6, 0, 520, 20, 19}, {7, 0, 520, 10, 8},  {8, 1, 520, 9, 23},
    {9, 1, 720, 28, 26},  {10, 1, 520, 11, 24}, {11, 1, 720, 27, 25}, {12, 0, 320, 14, 13},
    {13, 0, 80, 29, 30},  {14, 1, 1200, 17, 15}, {15, 0, 400, 16, 31}, {16, 1, 1120, 33, 32},
    {17, 0, 680, 34, 35},
};

struct LeafEntry {
    int node;
    int count;
    int32_t walls[5]; // in drawing order
};

static const LeafEntry leaves[] = {
    {18, 4, {35, 0, 1, 2}},     {19, 1, {34}},           {20, 2, {32, 33}},
    {21, 1, {3}},               {22, 3, {4, 5, 6}},      {23, 2, {7, 8}},
    {24, 3, {31, 30, 36}},      {25, 2, {29, 37}},       {26, 2, {39, 9}},
    {27, 3, {38, 28, 27}},      {28, 4, {26, 10, 11, 12}}, {29, 5, {43, 44, 13, 17, 48}},
    {30, 3, {14, 15, 16}},      {31, 2, {25, 45}},       {32, 3, {23, 24, 46}},
    {33, 4, {21, 22, 40, 47}},  {34, 3, {19, 20, 41}},   {35, 2, {18, 42}},
};

// Held here until linked, so that nothing allocated is ever lost.
static BSPNode *nodes[NODE_COUNT];

[[noreturn]] static void allocError()
{
    printf("alloc error\n");
    exit(-1);
}

static void *allocOrDie(size_t size)
{
    void *p = calloc(1, size);
    if (!p)
        allocError();
    return p;
}

void BSPSetup()
{
    for (const SplitEntry &s : splits)
        nodes[s.node] = static_cast<BSPNode *>(allocOrDie(sizeof(BSPNode)));
    for (const LeafEntry &l : leaves)
        nodes[l.node] = static_cast<BSPNode *>(allocOrDie(sizeof(BSPNode)));
    for (const SplitEntry &s : splits) {
        BSPNode *n = nodes[s.node];
        n->isSplit = 1;
        n->axis = s.axis;
        n->split = s.split;
        n->high = nodes[s.high];
        n->low = nodes[s.low];
    }
    for (const LeafEntry &l : leaves) {
        BSPNode *n = nodes[l.node];
        n->isSplit = 0;
        n->id = l.node;
        // Built from the back so that the list reads in drawing order.
        WallRef *list = nullptr;
        for (int k = l.count - 1; k >= 0; k--) {
            WallRef *ref = static_cast<WallRef *>(allocOrDie(sizeof(WallRef)));
            ref->wall = l.walls[k];
            ref->next = list;
            list = ref;
            n->wallRefs = list;
        }
    }
    BSPTree = nodes[0];
}

// ---- the tree of a built world, read from tree.dat ----

TreeFile treeFile;

// What a read holds until its tree stands, by node id and by wall. Kept
// here, so that a read refused part way loses nothing it allocated; the
// nodes and their lists become the tree's, allocated one by one like the
// built-in tree's.
struct TreeRead {
    int32_t count;      // nodes the file names
    BSPNode **node;     // allocated as its line is read
    int32_t *definedOn; // the line of its record, 0 before it
    int32_t *childOn;   // the line of the split that names it, 0 before it
    int32_t *parent;
    int32_t *high;
    int32_t *low;
    uint8_t *reached;   // from the root
    int32_t walls;      // wall.dat's
    int32_t *listedOn;  // by wall: the line of the leaf that lists it
    int32_t *startOn;   // by wall: the line of its texture start
    int32_t *texStart;  // by wall, once a line gives one
};

static TreeRead pending;

// tree.dat as it is read, field by field: a record a line, fields parted
// by blanks, '#' to the end of a line a comment.
struct TreeText {
    FILE *fp;
    long size;
    long taken;       // bytes read so far
    int32_t line;     // from 1
    int32_t lastLine; // the last that held a field
    bool lineEnded;   // no field left on the line
    bool fileEnded;
    char field[32];   // the field read last, cut to fit
    bool cut;
};

static TreeText text;

// Gives back the read's tables; its nodes and texture starts too when
// they never became the tree.
static void dropRead(bool nodesToo)
{
    // Not linked yet: each node stands alone.
    for (int32_t i = 0; nodesToo && pending.node && i < pending.count; i++)
        BSPFree(pending.node[i]);
    if (nodesToo)
        free(pending.texStart);
    void *tables[] = {pending.node, pending.definedOn, pending.childOn, pending.parent, pending.high,
                      pending.low, pending.reached, pending.listedOn, pending.startOn};
    for (void *t : tables)
        free(t);
    pending = TreeRead{};
    if (text.fp)
        fclose(text.fp);
    text = TreeText{};
}

// Ends the start-up with the fault of a line, built like printf's.
[[noreturn]] static void refuseLine(int32_t line, const char *format, va_list args)
{
    // What a read that failed (a directory, say) seemed to hold is no fault of the file.
    if (text.fp && ferror(text.fp))
        t_fatal("TreeSetup: Cannot read 'tree.dat' file\n");
    char fault[200];
    vsnprintf(fault, sizeof fault, format, args);
    char message[256];
    snprintf(message, sizeof message, "TreeSetup: tree.dat line %d: %s\n", line, fault);
    t_fatal(message);
}

[[noreturn]] static void treeFaultOn(int32_t line, const char *format, ...) __attribute__((format(printf, 2, 3)));
[[noreturn]] static void treeFault(const char *format, ...) __attribute__((format(printf, 1, 2)));

static void treeFaultOn(int32_t line, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    refuseLine(line, format, args);
}

// At the line being read.
static void treeFault(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    refuseLine(text.line, format, args);
}

static void *treeAlloc(size_t count, size_t size)
{
    void *p = calloc(count ? count : 1, size);
    if (!p)
        treeFault("Cannot allocate the tree");
    return p;
}

static int nextByte()
{
    int c = getc(text.fp);
    if (c != EOF)
        text.taken++;
    return c;
}

static bool isBlank(int c)
{
    return c == ' ' || c == '\t' || c == '\r';
}

// The next field of the line into text.field; false at the line's end.
static bool nextField()
{
    if (text.lineEnded)
        return false;
    int c = nextByte();
    while (isBlank(c))
        c = nextByte();
    if (c == '#')
        while (c != '\n' && c != EOF)
            c = nextByte();
    if (c == '\n' || c == EOF) {
        text.lineEnded = true;
        text.fileEnded = c == EOF;
        return false;
    }
    size_t n = 0;
    text.cut = false;
    for (; c != EOF && c != '\n' && c != '#' && !isBlank(c); c = nextByte()) {
        if (n + 1 < sizeof text.field)
            text.field[n++] = static_cast<char>(c);
        else
            text.cut = true;
    }
    text.field[n] = 0;
    if (c != EOF) {
        ungetc(c, text.fp);
        text.taken--;
    }
    return true;
}

// The next line that holds a field, its first field read; false at the
// file's end.
static bool nextRecord()
{
    for (;;) {
        while (nextField()) {
        }
        if (text.fileEnded)
            return false;
        text.line++;
        text.lineEnded = false;
        if (nextField()) {
            text.lastLine = text.line;
            return true;
        }
    }
}

static const char *shownField()
{
    static char shown[sizeof text.field + 3];
    snprintf(shown, sizeof shown, "%s%s", text.field, text.cut ? "..." : "");
    return shown;
}

// The field as a whole number. One too long to keep whole counts as one
// far out of range.
static bool fieldNumber(int64_t *value)
{
    const char *p = text.field;
    const bool minus = *p == '-';
    p += minus;
    if (!*p)
        return false;
    int64_t v = 0;
    for (; *p; p++) {
        if (*p < '0' || *p > '9')
            return false;
        if (v < (int64_t(1) << 40))
            v = v * 10 + (*p - '0');
    }
    if (text.cut)
        v = int64_t(1) << 40;
    *value = minus ? -v : v;
    return true;
}

// The next field of a record, named in its form for the fault when the
// line ends before it.
static int64_t numberField(const char *form, const char *name)
{
    if (!nextField())
        treeFault("'%s': %s is missing", form, name);
    int64_t v = 0;
    if (!fieldNumber(&v))
        treeFault("'%s' is not a whole number", shownField());
    return v;
}

static void endOfRecord()
{
    if (nextField())
        treeFault("trailing field '%s'", shownField());
}

static const char *const SPLIT_FORM = "split ID AXIS COORD HIGH LOW";
static const char *const LEAF_FORM = "leaf ID COUNT W1 ... WCOUNT";
static const char *const START_FORM = "texstart WALL T";

// A node's id as a record defines it.
static int32_t definedNode(const char *form)
{
    int64_t id = numberField(form, "ID");
    if (id < 0 || id >= pending.count)
        treeFault("node %lld lies outside 0..%d", static_cast<long long>(id), pending.count - 1);
    const int32_t n = static_cast<int32_t>(id);
    if (pending.definedOn[n])
        treeFault("node %d is defined twice (line %d defines it too)", n, pending.definedOn[n]);
    pending.definedOn[n] = text.line;
    pending.node[n] = static_cast<BSPNode *>(treeAlloc(1, sizeof(BSPNode)));
    pending.node[n]->id = n;
    return n;
}

static int32_t childNode(int32_t parent, const char *name)
{
    int64_t id = numberField(SPLIT_FORM, name);
    if (id < 0 || id >= pending.count)
        treeFault("node %lld lies outside 0..%d", static_cast<long long>(id), pending.count - 1);
    const int32_t n = static_cast<int32_t>(id);
    if (n == 0)
        treeFault("node 0, the root, is named a child");
    if (pending.childOn[n] == text.line && pending.parent[n] == parent)
        treeFault("node %d is both children of node %d", n, parent);
    if (pending.childOn[n])
        treeFault("node %d is a child of two nodes (line %d names it too)", n, pending.childOn[n]);
    pending.childOn[n] = text.line;
    pending.parent[n] = parent;
    return n;
}

static void readSplit()
{
    const int32_t n = definedNode(SPLIT_FORM);
    BSPNode *node = pending.node[n];
    if (!nextField())
        treeFault("'%s': AXIS is missing", SPLIT_FORM);
    if (strcmp(text.field, "x") != 0 && strcmp(text.field, "y") != 0)
        treeFault("axis '%s' is neither x nor y", shownField());
    node->isSplit = 1;
    node->axis = text.field[0] == 'x' ? 1 : 0;
    int64_t coord = numberField(SPLIT_FORM, "COORD");
    if (coord < -WORLD_COORD_LIMIT || coord > WORLD_COORD_LIMIT)
        treeFault("split coordinate %s lies outside %d..%d", shownField(), -WORLD_COORD_LIMIT, WORLD_COORD_LIMIT);
    node->split = static_cast<int32_t>(coord);
    pending.high[n] = childNode(n, "HIGH");
    pending.low[n] = childNode(n, "LOW");
    endOfRecord();
}

// The field just read as a wall's index.
static int32_t wallIndex()
{
    int64_t w = 0;
    if (!fieldNumber(&w))
        treeFault("'%s' is not a whole number", shownField());
    if (w < 0 || w >= pending.walls)
        treeFault("wall %s lies outside wall.dat's walls 0..%d", shownField(), pending.walls - 1);
    return static_cast<int32_t>(w);
}

static void readLeaf()
{
    const int32_t n = definedNode(LEAF_FORM);
    int64_t count = numberField(LEAF_FORM, "COUNT");
    if (count < 0)
        treeFault("leaf %d counts %s walls", n, shownField());
    WallRef **tail = &pending.node[n]->wallRefs;
    // One cell for each index the line holds, never for the count alone.
    for (int64_t k = 0; k < count; k++) {
        if (!nextField())
            treeFault("leaf %d counts %lld walls and lists %lld", n, static_cast<long long>(count),
                      static_cast<long long>(k));
        const int32_t wall = wallIndex();
        if (pending.listedOn[wall] == text.line)
            treeFault("leaf %d lists wall %d twice", n, wall);
        if (pending.listedOn[wall])
            treeFault("wall %d is listed in two leaves (line %d lists it too)", wall, pending.listedOn[wall]);
        pending.listedOn[wall] = text.line;
        WallRef *ref = static_cast<WallRef *>(treeAlloc(1, sizeof(WallRef)));
        ref->wall = wall;
        *tail = ref;
        tail = &ref->next;
    }
    endOfRecord();
}

static void readTexStart()
{
    if (!nextField())
        treeFault("'%s': WALL is missing", START_FORM);
    const int32_t wall = wallIndex();
    int64_t t = numberField(START_FORM, "T");
    if (t < 0 || t >= TEX_START_LIMIT)
        treeFault("texture start %s lies outside 0..%d", shownField(), TEX_START_LIMIT - 1);
    if (pending.startOn[wall])
        treeFault("wall %d has two texture starts (line %d gives one too)", wall, pending.startOn[wall]);
    pending.startOn[wall] = text.line;
    if (!pending.texStart)
        pending.texStart = static_cast<int32_t *>(treeAlloc(static_cast<size_t>(pending.walls), sizeof(int32_t)));
    pending.texStart[wall] = static_cast<int32_t>(t);
    endOfRecord();
}

// "render tree 1", then "nodes N": the node tables, once the file is seen
// to have room for N records ("leaf 0 0" and a line end, but the last).
static void readHead()
{
    const char *const version[] = {"render", "tree", "1"};
    text.line = 1;
    bool same = true;
    for (const char *word : version)
        same = same && nextField() && strcmp(text.field, word) == 0;
    if (!same || nextField())
        treeFault("the first line is not 'render tree 1'");
    text.lastLine = 1;
    if (!nextRecord())
        treeFaultOn(text.lastLine, "the file ends before 'nodes N'");
    if (strcmp(text.field, "nodes") != 0)
        treeFault("'nodes N' must follow the version line");
    int64_t count = numberField("nodes N", "N");
    if (count < 1 || count > TREE_NODE_LIMIT)
        treeFault("nodes %s lies outside 1..%d", shownField(), TREE_NODE_LIMIT);
    endOfRecord();
    const long left = text.size - text.taken;
    if (9 * count - 1 > left)
        treeFault("the %ld bytes after this line cannot hold %lld node records", left,
                  static_cast<long long>(count));
    const size_t n = static_cast<size_t>(count);
    pending.count = static_cast<int32_t>(count);
    pending.node = static_cast<BSPNode **>(treeAlloc(n, sizeof(BSPNode *)));
    int32_t **tables[] = {&pending.definedOn, &pending.childOn, &pending.parent, &pending.high, &pending.low};
    for (int32_t **t : tables)
        *t = static_cast<int32_t *>(treeAlloc(n, sizeof(int32_t)));
    pending.reached = static_cast<uint8_t *>(treeAlloc(n, 1));
}

// Marks every node below n, none deeper than the limit.
static void reachFrom(int32_t n, int32_t depth)
{
    if (depth > TREE_DEPTH_LIMIT)
        treeFaultOn(pending.definedOn[n], "node %d lies at depth %d, deeper than %d", n, depth, TREE_DEPTH_LIMIT);
    pending.reached[n] = 1;
    if (pending.node[n]->isSplit) {
        reachFrom(pending.high[n], depth + 1);
        reachFrom(pending.low[n], depth + 1);
    }
}

// Once every node but the root is a child exactly once, a node the root
// does not reach lies below a cycle of splits: told at the line that
// closes it on its lowest node.
static void checkShape(int32_t nodesLine, int32_t defined)
{
    const int32_t count = pending.count;
    for (int32_t n = 0; n < count; n++)
        if (!pending.definedOn[n])
            treeFaultOn(text.lastLine, "the file ends with %d of the %d nodes that line %d names; node %d is never defined",
                        defined, count, nodesLine, n);
    for (int32_t n = 1; n < count; n++)
        if (!pending.childOn[n])
            treeFaultOn(pending.definedOn[n], "node %d is a child of no node", n);
    reachFrom(0, 0);
    for (int32_t n = 0; n < count; n++) {
        if (pending.reached[n])
            continue;
        int32_t c = n;
        for (int32_t k = 0; k < count; k++)
            c = pending.parent[c];
        int32_t lowest = c;
        for (int32_t k = pending.parent[c]; k != c; k = pending.parent[k])
            lowest = k < lowest ? k : lowest;
        treeFaultOn(pending.childOn[lowest], "node %d is below itself: the splits above it form a cycle", lowest);
    }
}

// The uncut walls of a built world, by wall; kept apart from treeFile so
// that whoever resets that resets no chain but leaves none unreachable.
struct Chains {
    int32_t walls; // entries of whole, treeFile.walls when made
    WholeWall *whole;
};

static Chains chains;

// Whether wall b goes on from wall a: starting at a's second end, in a's
// direction, on a's line within the rounding of cut points (half a unit
// at either end of each), the texture running on modulo its 64 columns.
static bool continues(const Wall *walls, int32_t first, int32_t second)
{
    const Wall &a = walls[first];
    const Wall &b = walls[second];
    if (b.x1 != a.x2 || b.y1 != a.y2)
        return false;
    const int64_t ax = int64_t(a.x2) - a.x1, ay = int64_t(a.y2) - a.y1;
    const int64_t bx = int64_t(b.x2) - b.x1, by = int64_t(b.y2) - b.y1;
    if (ax * bx + ay * by <= 0)
        return false;
    const int64_t cross = ax * by - ay * bx;
    const int64_t lengths = (ax < 0 ? -ax : ax) + (ay < 0 ? -ay : ay) + (bx < 0 ? -bx : bx) + (by < 0 ? -by : by);
    if ((cross < 0 ? -cross : cross) > 2 * lengths)
        return false;
    const int64_t turn = TEX_START_LIMIT;
    const int64_t gap = int64_t(wallTexStart(second)) - wallTexStart(first) - int64_t(a.texSpan) * 65536;
    return ((gap % turn) + turn) % turn == 0;
}

// Every chain of two walls or more of tree.dat's wall list. A chain whose
// spans together would leave the strips' 32 bits is left as pieces.
static void findChains()
{
    int32_t n = treeFile.walls;
    if (n <= 1 || !wallList.walls || wallList.count != n)
        return;
    const Wall *w = wallList.walls;
    // By first end, to find each wall's follower.
    // Without room for them the pieces are drawn each on its own.
    int32_t *byStart = static_cast<int32_t *>(calloc(size_t(n), sizeof(int32_t)));
    int32_t *next = static_cast<int32_t *>(calloc(size_t(n), sizeof(int32_t)));
    uint8_t *followed = static_cast<uint8_t *>(calloc(size_t(n), 1));
    chains.whole = static_cast<WholeWall *>(calloc(size_t(n), sizeof(WholeWall)));
    if (!byStart || !next || !followed || !chains.whole) {
        free(chains.whole);
        chains.whole = nullptr;
        n = 0;
    }
    for (int32_t i = 0; i < n; i++)
        byStart[i] = i, next[i] = -1;
    auto before = [w](int32_t a, int32_t b) {
        return w[a].x1 != w[b].x1 ? w[a].x1 < w[b].x1 : (w[a].y1 != w[b].y1 ? w[a].y1 < w[b].y1 : a < b);
    };
    std::sort(byStart, byStart + n, before);
    bool any = false;
    for (int32_t i = 0; i < n; i++) {
        int32_t lo = 0, hi = n;
        while (lo < hi) {
            const int32_t mid = lo + (hi - lo) / 2;
            const Wall &m = w[byStart[mid]];
            if (m.x1 < w[i].x2 || (m.x1 == w[i].x2 && m.y1 < w[i].y2))
                lo = mid + 1;
            else
                hi = mid;
        }
        for (int32_t k = lo; k < n && w[byStart[k]].x1 == w[i].x2 && w[byStart[k]].y1 == w[i].y2; k++) {
            const int32_t j = byStart[k];
            if (j != i && !followed[j] && continues(w, i, j)) {
                next[i] = j;
                followed[j] = 1;
                any = true;
                break;
            }
        }
    }
    if (any) {
        chains.walls = n;
    } else {
        free(chains.whole);
        chains.whole = nullptr;
    }
    // A chain starts at a wall that follows none; a ring has no start and
    // stays pieces.
    for (int32_t i = 0; any && i < n; i++) {
        if (followed[i] || next[i] < 0)
            continue;
        int64_t span = 0;
        int32_t last = i;
        for (int32_t j = i; j >= 0; j = next[j])
            span += w[j].texSpan, last = j;
        if (span > TEX_SPAN_LIMIT || span < -TEX_SPAN_LIMIT)
            continue;
        const WholeWall whole = {w[i].x1, w[i].y1, w[last].x2, w[last].y2, int32_t(span), wallTexStart(i),
                                 true, false, false};
        for (int32_t j = i; j >= 0; j = next[j]) {
            chains.whole[j] = whole;
            chains.whole[j].first = j == i;
            chains.whole[j].last = j == last;
        }
    }
    free(byStart);
    free(next);
    free(followed);
}

static void readTree()
{
    // What a refused read left.
    dropRead(true);
    text.fp = fopen(worldFile("tree.dat"), "rb");
    if (!text.fp)
        t_fatal("TreeSetup: Cannot open 'tree.dat' file\n");
    if (fseek(text.fp, 0, SEEK_END) == 0)
        text.size = ftell(text.fp);
    rewind(text.fp);
    // Past the mark some editors put first.
    if (!(nextByte() == 0xEF && nextByte() == 0xBB && nextByte() == 0xBF)) {
        rewind(text.fp);
        text.taken = 0;
    }
    pending.walls = wallList.walls ? wallList.count : 0;
    pending.walls = pending.walls > 0 ? pending.walls : 0;
    pending.listedOn = static_cast<int32_t *>(treeAlloc(static_cast<size_t>(pending.walls), sizeof(int32_t)));
    pending.startOn = static_cast<int32_t *>(treeAlloc(static_cast<size_t>(pending.walls), sizeof(int32_t)));

    readHead();
    const int32_t nodesLine = text.line;
    int32_t defined = 0;
    while (nextRecord()) {
        const bool split = strcmp(text.field, "split") == 0;
        if (split || strcmp(text.field, "leaf") == 0) {
            if (defined == pending.count)
                treeFault("a node past the %d that line %d names", pending.count, nodesLine);
            defined++;
            if (split)
                readSplit();
            else
                readLeaf();
        } else if (strcmp(text.field, "texstart") == 0) {
            if (defined < pending.count)
                treeFault("a texture start before the last of the %d nodes that line %d names (%d so far)",
                          pending.count, nodesLine, defined);
            readTexStart();
        } else {
            treeFault("'%s' is no kind of line (split, leaf or texstart)", shownField());
        }
    }
    checkShape(nodesLine, defined);

    for (int32_t n = 0; n < pending.count; n++) {
        BSPNode *node = pending.node[n];
        if (node->isSplit) {
            node->high = pending.node[pending.high[n]];
            node->low = pending.node[pending.low[n]];
        }
    }
    BSPTree = pending.node[0];
    treeFile.read = true;
    treeFile.walls = pending.walls;
    treeFile.texStart = pending.texStart;
    pending.texStart = nullptr;
    dropRead(false);
    findChains();
}

// The tables that belong to a tree read from tree.dat, given back with it.
static void forgetTreeFile()
{
    free(chains.whole);
    chains = Chains{};
    free(treeFile.texStart);
    treeFile = TreeFile{};
}

void BSPFree(BSPNode *node)
{
    if (!node)
        return;
    if (node == BSPTree && treeFile.read)
        forgetTreeFile();
    if (node->isSplit) {
        BSPFree(node->high);
        BSPFree(node->low);
    }
    for (WallRef *r = node->wallRefs; r;) {
        WallRef *next = r->next;
        free(r);
        r = next;
    }
    free(node);
}

bool worldHasTree()
{
    FILE *fp = fopen(worldFile("tree.dat"), "rb");
    if (fp)
        fclose(fp);
    return fp || errno != ENOENT;
}

void TreeSetup()
{
    forgetTreeFile();
    if (worldHasTree())
        readTree();
    else
        BSPSetup();
}

int32_t wallTexStart(int32_t wall)
{
    if (!treeFile.texStart || wall < 0 || wall >= treeFile.walls)
        return 0;
    return treeFile.texStart[wall];
}

const WholeWall *wholeWall(int32_t wall)
{
    if (!chains.whole || !treeFile.read || chains.walls != treeFile.walls || wall < 0 || wall >= chains.walls)
        return nullptr;
    return chains.whole[wall].piece ? &chains.whole[wall] : nullptr;
}

// The tree's layers, top to bottom: the shell (app/) → each tool's views → the view kit (ui/) →
// each tool's logic → platform/ → common/. A file may include its own layer or a lower one, and
// a tool's views never include another tool's views. The libraries link each other in no circle.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The tool directories that layerOf splits into a views layer and a logic layer.
const std::set<std::string> tools = {"git", "companion", "database", "terminal", "notes", "statuspages", "explorer"};

// A file may include only targets whose rank is equal or lower. toolViews marks a tool's views for
// the sideways check between tools.
struct Layer {
    std::string name; // "app", "git/views", "ui", "git", "platform", "common"
    int rank;
    bool toolViews = false;
};

// The layer of a path relative to the source root; none for what lies outside the layers.
std::optional<Layer> layerOf(const std::string &path)
{
    // The top directory decides the layer. "git/views/Log.h" gives {"git/views", 4, true}, and
    // "git/Repo.h" gives {"git", 2}. A path with no slash, such as a bare "Foo.h", gives none, so
    // it is never checked.
    const auto slash = path.find('/');
    if (slash == std::string::npos)
        return std::nullopt;
    const std::string top = path.substr(0, slash);
    if (top == "app")
        return Layer{top, 5};
    if (top == "ui")
        return Layer{top, 3};
    if (top == "platform")
        return Layer{top, 1};
    if (top == "common")
        return Layer{top, 0};
    if (tools.count(top)) {
        // This compares the six characters after the slash. A shorter remainder compares unequal
        // and falls to the tool's logic layer.
        if (path.compare(slash + 1, 6, "views/") == 0)
            return Layer{top + "/views", 4, true};
        return Layer{top, 2};
    }
    return std::nullopt;
}

struct Include {
    std::string file;
    int line;
    std::string target;
};

std::vector<Include> projectIncludes(const fs::path &root)
{
    // Only quoted includes match, and angle-bracket includes are ignored. Group 1 is the path as
    // written, and layerOf reads it as relative to the source root.
    static const std::regex include(R"re(^\s*#\s*include\s*"([^"]+)")re");
    std::vector<Include> found;
    for (const char *top : {"app", "ui", "platform", "common", "git", "companion", "database", "terminal", "notes",
                            "statuspages", "explorer"}) {
        // A missing top directory is skipped, so a tree without some tool still scans.
        if (!fs::exists(root / top))
            continue;
        for (const auto &entry : fs::recursive_directory_iterator(root / top)) {
            const auto ext = entry.path().extension();
            if (!entry.is_regular_file() || (ext != ".h" && ext != ".cpp"))
                continue;
            std::ifstream in(entry.path());
            std::string text;
            // This counts lines from 1 for the fault report.
            int number = 0;
            while (std::getline(in, text)) {
                ++number;
                std::smatch m;
                if (std::regex_search(text, m, include))
                    found.push_back({fs::relative(entry.path(), root).generic_string(), number, m[1]});
            }
        }
    }
    return found;
}

// "corvenmoor_x:dep;dep;…" lines, keeping the project's own libraries.
std::map<std::string, std::vector<std::string>> readLinks(const std::string &file)
{
    std::map<std::string, std::vector<std::string>> graph;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        const auto colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        // graph[...] creates the entry even when no dependency is kept, so a library that links
        // nothing is still a node. A repeated library line appends to the same list.
        auto &deps = graph[line.substr(0, colon)];
        std::stringstream rest(line.substr(colon + 1));
        std::string dep;
        while (std::getline(rest, dep, ';')) {
            // This is a prefix test. Outside libraries are dropped, so only the project's own
            // edges form the graph.
            if (dep.rfind("corvenmoor_", 0) == 0)
                deps.push_back(dep);
        }
    }
    return graph;
}

// A circle of the graph as "a → b → … → a", empty when there is none.
std::string findCircle(const std::map<std::string, std::vector<std::string>> &graph)
{
    // A neighbour still on the current path (state 1) closes a circle. state[next] inserts 0 for a
    // dependency that was never a key, and such a node has no edges and simply ends done.
    std::map<std::string, int> state; // 0 unseen, 1 on the path, 2 done
    std::vector<std::string> path;
    std::string circle;
    std::function<bool(const std::string &)> visit = [&](const std::string &node) {
        state[node] = 1;
        path.push_back(node);
        const auto it = graph.find(node);
        if (it != graph.end()) {
            for (const std::string &next : it->second) {
                if (state[next] == 1) {
                    // With path a, b, c and an edge c → b, this gives "b → c → b".
                    auto from = std::find(path.begin(), path.end(), next);
                    for (; from != path.end(); ++from)
                        circle += *from + " → ";
                    circle += next;
                    return true;
                }
                if (state[next] == 0 && visit(next))
                    return true;
            }
        }
        path.pop_back();
        state[node] = 2;
        return false;
    };
    // Each unseen node starts a new search, so parts that don't connect are covered. The loop
    // stops at the first circle.
    for (const auto &[node, deps] : graph) {
        if (state[node] == 0 && visit(node))
            break;
    }
    return circle;
}

} // namespace

TEST(Layers, NoFileIncludesAHigherLayerOrAnotherToolsViews)
{
    const auto includes = projectIncludes(CORVENMOOR_SOURCE_DIR);
    // A wrong root would find no includes and pass with nothing checked.
    ASSERT_GT(includes.size(), 100u) << "the scan found the source tree";
    std::vector<std::string> faults;
    for (const Include &inc : includes) {
        const auto from = layerOf(inc.file);
        const auto to = layerOf(inc.target);
        if (!from || !to)
            continue;
        // ui (3) including git/views/X.h (4) is upward.
        const bool upward = to->rank > from->rank;
        // git/views → notes/views is a fault even at equal rank, while git/views → git/views is
        // allowed.
        const bool sideways = from->toolViews && to->toolViews && from->name != to->name;
        if (upward || sideways)
            faults.push_back(inc.file + ":" + std::to_string(inc.line) + " (" + from->name + ") includes " + inc.target
                             + " (" + to->name + ")");
    }
    std::string report;
    for (const auto &f : faults)
        report += "\n  " + f;
    EXPECT_TRUE(faults.empty()) << report;
}

TEST(Layers, TheLibrariesLinkNoCircle)
{
    const auto graph = readLinks(CORVENMOOR_LIBRARY_LINKS);
    // readLinks returns an empty graph when the file is missing, so this separates that case from
    // a real result.
    ASSERT_TRUE(graph.count("corvenmoor_ui")) << "the link graph was written at configure time";
    ASSERT_TRUE(graph.count("corvenmoor_app_views"));
    // Comparing with "" prints the circle on failure.
    EXPECT_EQ(findCircle(graph), "");
}

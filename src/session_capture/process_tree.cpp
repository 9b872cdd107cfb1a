/*
 * Answers process questions from a ProcessSnapshot keyed by id. is_same_process matches id and
 * start time; resolve_root_process climbs through parents with the same executable name;
 * process_tree collects the root's descendants breadth first; sink_inputs_of_process_tree keeps
 * the streams that tree plays. Start times check every parent link against reused ids, and
 * kMaxProcessTreeDepth bounds both walks.
 */
#include "session_capture/process_tree.h"

#include <algorithm>
#include <map>
#include <set>

#include "session_capture/unicode_case.h"

namespace orvane {
namespace {

// A parent never starts after its child; a "parent" that did holds a reused id.
bool could_be_parent(const ProcessInfo& parent, const ProcessInfo& child) {
    // Equal start times still count as a possible parent.
    return parent.start_time <= child.start_time;
}

}  // namespace

bool is_same_process(const ProcessIdentity& process, const ProcessSnapshot& snapshot) {
    const auto found = snapshot.find(process.pid);
    return found != snapshot.end() && found->second.start_time == process.start_time;
}

ProcessIdentity resolve_root_process(const ProcessIdentity& process,
                                     const ProcessSnapshot& snapshot) {
    // Past this test the id is in the snapshot, so the at() calls below cannot throw for it.
    if (!is_same_process(process, snapshot)) return process;
    // Only the starting process's name is followed: "app" 300 under "app" 200 under "bash" 100
    // resolves to 200.
    const std::string climb_name = to_lower_case(snapshot.at(process.pid).exe_name);

    std::uint32_t current = process.pid;
    std::set<std::uint32_t> visited{current};
    for (std::size_t depth = 0; depth < kMaxProcessTreeDepth; ++depth) {
        const ProcessInfo& info = snapshot.at(current);
        const auto parent = snapshot.find(info.parent_id);
        // Any one of these ends the climb; the visited set stops a parent loop before the depth
        // limit does.
        if (info.parent_id == 0 || parent == snapshot.end() || visited.contains(info.parent_id) ||
            !could_be_parent(parent->second, info) ||
            to_lower_case(parent->second.exe_name) != climb_name)
            break;
        current = info.parent_id;
        visited.insert(current);
    }
    return {current, snapshot.at(current).start_time};
}

std::vector<std::uint32_t> process_tree(const ProcessIdentity& root,
                                        const ProcessSnapshot& snapshot) {
    if (!is_same_process(root, snapshot)) return {};
    // Built from the whole snapshot, so every process appears under its parent's id, including
    // those whose parent is 0.
    std::multimap<std::uint32_t, std::uint32_t> children;
    for (const auto& [pid, info] : snapshot) children.emplace(info.parent_id, pid);

    std::vector<std::uint32_t> tree{root.pid};
    std::set<std::uint32_t> visited{root.pid};
    std::size_t level_begin = 0;
    // Each pass adds one generation from level_begin to level_end, so at most 64 generations below
    // the root are collected.
    for (std::size_t depth = 0; depth < kMaxProcessTreeDepth && level_begin < tree.size(); ++depth) {
        const std::size_t level_end = tree.size();
        for (std::size_t i = level_begin; i < level_end; ++i) {
            const ProcessInfo& parent = snapshot.at(tree[i]);
            const auto [first, last] = children.equal_range(tree[i]);
            for (auto child = first; child != last; ++child) {
                // The visited set keeps each id once; the start-time test drops a "child" older
                // than its parent, whose id was reused.
                if (visited.contains(child->second) ||
                    !could_be_parent(parent, snapshot.at(child->second)))
                    continue;
                visited.insert(child->second);
                tree.push_back(child->second);
            }
        }
        level_begin = level_end;
    }
    return tree;
}

std::vector<SinkInput> sink_inputs_of_process_tree(const std::vector<SinkInput>& inputs,
                                                   const ProcessIdentity& root,
                                                   const ProcessSnapshot& snapshot) {
    // Empty when the root is gone, so no stream is matched.
    const std::vector<std::uint32_t> tree = process_tree(root, snapshot);
    std::vector<SinkInput> found;
    for (const SinkInput& input : inputs) {
        // Membership by id alone is not enough: a stream whose process started at another time
        // came from an earlier holder of that id.
        if (input.process && std::ranges::find(tree, input.process->pid) != tree.end() &&
            is_same_process(*input.process, snapshot))
            found.push_back(input);
    }
    return found;
}

}  // namespace orvane

// Tables of named built-ins (meshes, palettes, backgrounds): their names, and finding one.
#pragma once

#include <string>
#include <vector>

// The names of a table's entries, each of which has a member `name`, in table order.
template <typename Table>
std::vector<std::string> names_of(const Table &table) {
    std::vector<std::string> names;
    for (const auto &entry : table) names.push_back(entry.name);
    return names;
}

// The entry called name, or null.
template <typename Table>
const typename Table::value_type *find_named(const Table &table, const std::string &name) {
    for (const auto &entry : table)
        if (entry.name == name) return &entry;
    return nullptr;
}

// The names joined by commas, for messages and help.
inline std::string comma_list(const std::vector<std::string> &names) {
    std::string s;
    for (const auto &n : names) s += (s.empty() ? "" : ", ") + n;
    return s;
}

/*
 * Nests flat menu rows into two levels and cuts such a tree down to a role's pages. Both jobs
 * collect top-level entries in a Filed, which finds an entry again by id, so a child can join its
 * parent whichever of the two comes first; the list is then taken out and sorted. Filling in the
 * token and listing the page options work on a finished tree.
 */
#include "plindor/service/core/menu_tree.hpp"

#include <algorithm>
#include <map>
#include <string>
#include <unordered_set>

namespace plindor::service {

namespace {

constexpr std::string_view kTokenPlaceholder = "{access-token}";

// An entry without meta counts as 0, so it comes before entries with a positive sort.
std::int32_t SortOf(const forms::Menu& m) { return m.Meta ? m.Meta->Sort : 0; }

void SortByMeta(std::vector<forms::Menu>& entries) {
  std::stable_sort(entries.begin(), entries.end(),
                   [](const forms::Menu& a, const forms::Menu& b) { return SortOf(a) < SortOf(b); });
}

// Top-level entries by id, remembering the order in which they were filed.
class Filed {
 public:
  // The pointer goes into the vector, so use it before the next Add, which may move the entries.
  forms::Menu* Find(std::int32_t id) {
    auto it = index_.find(id);
    return it == index_.end() ? nullptr : &entries_[it->second];
  }
  forms::Menu& Add(forms::Menu m) {
    index_[m.Id] = entries_.size();
    entries_.push_back(std::move(m));
    return entries_.back();
  }
  std::vector<forms::Menu> Take() && { return std::move(entries_); }

 private:
  std::map<std::int32_t, std::size_t> index_;
  std::vector<forms::Menu> entries_;
};

// A role's copy of a listed entry: no children list until a listed child is put under it.
forms::Menu WithoutChildren(const forms::Menu& m) {
  forms::Menu copy;
  copy.Id = m.Id;
  copy.Component = m.Component;
  copy.Meta = m.Meta;
  copy.Name = m.Name;
  copy.Path = m.Path;
  copy.Redirect = m.Redirect;
  copy.Children.reset();
  return copy;
}

std::vector<forms::Menu>& ChildrenOf(forms::Menu& m) {
  if (!m.Children) m.Children.emplace();
  return *m.Children;
}

const std::vector<forms::Menu>& ChildrenOf(const forms::Menu& m) {
  // One shared empty list lets callers loop over an entry without children while its optional
  // stays unset.
  static const std::vector<forms::Menu> kNone;
  return m.Children ? *m.Children : kNone;
}

void MenuReplaceAll(std::string& text, std::string_view from, std::string_view to) {
  // The search resumes behind the inserted text, so a token that itself holds the placeholder
  // isn't expanded again: with a match at 3 and a two-byte token it goes on from 5.
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

}  // namespace

std::vector<forms::Menu> BuildMenuTree(std::vector<MenuEntry> rows) {
  Filed top;
  for (MenuEntry& row : rows) {
    if (row.parent_id != 0) {
      if (forms::Menu* parent = top.Find(row.parent_id)) {
        ChildrenOf(*parent).push_back(std::move(row.menu));
      } else {
        forms::Menu placeholder;
        placeholder.Id = row.parent_id;
        placeholder.Meta = forms::MenuMeta{};
        ChildrenOf(placeholder).push_back(std::move(row.menu));
        top.Add(std::move(placeholder));
      }
      continue;
    }
    // Here the children came before their parent's row. With row 5 (parent 2) followed by row 2,
    // entry 2 is a placeholder holding 5. The row overwrites it in place, so the children are
    // moved out first and put back afterwards.
    if (forms::Menu* placeholder = top.Find(row.menu.Id)) {
      auto children = std::move(placeholder->Children);
      *placeholder = std::move(row.menu);
      placeholder->Children = std::move(children);
    } else {
      top.Add(std::move(row.menu));
    }
  }
  std::vector<forms::Menu> tree = std::move(top).Take();
  SortByMeta(tree);
  return tree;
}

std::vector<forms::Menu> RoleMenu(const std::vector<forms::Menu>& tree, const std::vector<std::int32_t>& pages) {
  if (pages.empty()) {
    std::vector<forms::Menu> all = tree;
    SortByMeta(all);
    return all;
  }
  const std::unordered_set<std::int32_t> allowed(pages.begin(), pages.end());
  Filed filed;
  for (const forms::Menu& entry : tree) {
    if (allowed.contains(entry.Id)) filed.Add(WithoutChildren(entry));
    for (const forms::Menu& child : ChildrenOf(entry)) {
      if (!allowed.contains(child.Id)) continue;
      forms::Menu* parent = filed.Find(entry.Id);
      // With pages {5} and an unlisted entry 2 that has children 5 and 6, child 5 files the copy
      // of 2 and 6 is skipped. A further listed child would find that copy.
      if (!parent) parent = &filed.Add(WithoutChildren(entry));
      ChildrenOf(*parent).push_back(child);
    }
  }
  std::vector<forms::Menu> out = std::move(filed).Take();
  for (forms::Menu& entry : out)
    if (entry.Children) SortByMeta(*entry.Children);
  SortByMeta(out);
  return out;
}

void PutAccessToken(std::vector<forms::Menu>& tree, std::string_view token) {
  for (forms::Menu& entry : tree) {
    MenuReplaceAll(entry.Name, kTokenPlaceholder, token);
    if (entry.Children)
      for (forms::Menu& child : *entry.Children) MenuReplaceAll(child.Name, kTokenPlaceholder, token);
  }
}

std::vector<forms::TreeOption> MenuPageOptions(const std::vector<forms::Menu>& tree) {
  auto title = [](const forms::Menu& m) { return m.Meta ? m.Meta->Title : std::string(); };
  std::vector<forms::TreeOption> options;
  options.reserve(tree.size());
  for (const forms::Menu& entry : tree) {
    forms::TreeOption node{.Key = entry.Id, .Label = title(entry), .Children = {}};
    for (const forms::Menu& child : ChildrenOf(entry)) {
      node.Children.push_back(forms::TreeOption{.Key = child.Id, .Label = title(child), .Children = {}});
    }
    options.push_back(std::move(node));
  }
  return options;
}

}  // namespace plindor::service

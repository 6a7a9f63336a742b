#pragma once

// A map that iterates in insertion order. Replacing a value keeps its place;
// lookups are hashed. The one insertion-ordered map of the project (runner
// log entries, ordered JSON objects, registries keyed by name).

#include <QHashFunctions>

#include <cstddef>
#include <functional>
#include <iterator>
#include <list>
#include <unordered_map>
#include <utility>

namespace tarnwick {

template <typename K> struct OrderedMapHash {
  std::size_t operator()(const K &key) const { return qHash(key); }
};

template <typename K, typename V, typename Hash = OrderedMapHash<K>> class OrderedMap {
public:
  using Entry = std::pair<K, V>;
  using Entries = std::list<Entry>;

  V *find(const K &key) {
    const auto found = _index.find(key);
    return found == _index.end() ? nullptr : &found->second->second;
  }
  const V *find(const K &key) const {
    const auto found = _index.find(key);
    return found == _index.end() ? nullptr : &found->second->second;
  }
  bool contains(const K &key) const { return _index.count(key) != 0; }

  // Sets `key`; a key already present keeps its place. Answers the stored value.
  V &put(const K &key, V value) {
    if (V *existing = find(key)) {
      *existing = std::move(value);
      return *existing;
    }
    _entries.emplace_back(key, std::move(value));
    _index.emplace(key, std::prev(_entries.end()));
    return _entries.back().second;
  }
  void erase(const K &key) {
    const auto found = _index.find(key);
    if (found == _index.end())
      return;
    _entries.erase(found->second);
    _index.erase(found);
  }
  // Drops the oldest entry (for caps).
  void popFront() {
    if (_entries.empty())
      return;
    _index.erase(_entries.front().first);
    _entries.pop_front();
  }
  void clear() {
    _entries.clear();
    _index.clear();
  }
  std::size_t size() const { return _entries.size(); }
  bool empty() const { return _entries.empty(); }
  Entries &entries() { return _entries; }
  const Entries &entries() const { return _entries; }

  bool operator==(const OrderedMap &other) const { return _entries == other._entries; }

  OrderedMap() = default;
  OrderedMap(const OrderedMap &other) { *this = other; }
  OrderedMap &operator=(const OrderedMap &other) {
    if (this != &other) {
      clear();
      for (const auto &[key, value] : other._entries)
        put(key, value);
    }
    return *this;
  }
  OrderedMap(OrderedMap &&) noexcept = default;
  OrderedMap &operator=(OrderedMap &&) noexcept = default;

private:
  Entries _entries;
  std::unordered_map<K, typename Entries::iterator, Hash> _index;
};

} // namespace tarnwick

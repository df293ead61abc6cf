#pragma once
// Chapter positions of a segment: days from the segment's start, ascending.
#include <vector>

namespace kavori {

class TChaptersList {
public:
    void Push(double position) { items_.push_back(position); }
    // Inserts before `index` (at the end when out of range).
    void Insert(int index, double position);
    double Items(int index) const;             // throws KavoriError when out of range
    void Replace(int index, double position);  // stores only a different value
    void Delete(int index);                    // later items move up; out of range: nothing
    int IndexOf(double position) const;        // exact equality; -1 when absent
    int Count() const { return int(items_.size()); }
    void Clear() { items_.clear(); }
    void Sort();
    const std::vector<double>& Values() const { return items_; }

private:
    std::vector<double> items_;
};

} // namespace kavori

#pragma once

#include <QtGlobal>

#include <iterator>

// A forward iterator over a list that keeps its items packed and makes each one, by its place,
// when it is read (`List::at()` gives a `Value`), so a range-for walks it as a list of values.
template<typename List, typename Value>
class IndexIterator
{
public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = Value;
    using difference_type = qsizetype;
    using pointer = void;
    using reference = Value;

    IndexIterator() = default;
    IndexIterator(const List *list, qsizetype i)
        : m_list(list)
        , m_i(i)
    { }
    Value operator*() const { return m_list->at(m_i); }
    IndexIterator &operator++()
    {
        ++m_i;
        return *this;
    }
    IndexIterator operator++(int)
    {
        IndexIterator before = *this;
        ++m_i;
        return before;
    }
    bool operator==(const IndexIterator &other) const { return m_i == other.m_i; }
    bool operator!=(const IndexIterator &other) const { return m_i != other.m_i; }

private:
    const List *m_list = nullptr;
    qsizetype m_i = 0;
};

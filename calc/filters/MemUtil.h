#pragma once
// Working storage of the least-squares fits: vectors and matrices addressed by the index ranges
// the caller chooses (ranges from 1 for the fit), each released with its owner.
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace CalcEnumFilter {

class CMemUtil {
public:
    template <typename T>
    class Vector {
    public:
        Vector(int32_t lo, int32_t hi) : m_lo(lo), m_values(static_cast<size_t>(hi >= lo ? hi - lo + 1 : 0)) {}
        T& operator[](int32_t i) { return m_values[static_cast<size_t>(i - m_lo)]; }
        const T& operator[](int32_t i) const { return m_values[static_cast<size_t>(i - m_lo)]; }

    private:
        int32_t m_lo;
        std::vector<T> m_values;
    };

    // One block holding every element, addressed through a table of row starts.
    class Matrix {
    public:
        Matrix(int32_t rowLo, int32_t rowHi, int32_t colLo, int32_t colHi)
            : m_rowLo(rowLo), m_colLo(colLo), m_cols(colHi >= colLo ? colHi - colLo + 1 : 0),
              m_block(static_cast<size_t>(rowHi >= rowLo ? rowHi - rowLo + 1 : 0) * static_cast<size_t>(m_cols))
        {
            for (int32_t r = rowLo; r <= rowHi; ++r)
                m_rows.push_back(m_block.data() + static_cast<size_t>(r - rowLo) * static_cast<size_t>(m_cols));
        }
        class Row {
        public:
            Row(double* first, int32_t colLo) : m_first(first), m_colLo(colLo) {}
            double& operator[](int32_t col) { return m_first[col - m_colLo]; }

        private:
            double* m_first;
            int32_t m_colLo;
        };
        Row operator[](int32_t row) { return Row(m_rows[static_cast<size_t>(row - m_rowLo)], m_colLo); }
        void SwapRows(int32_t a, int32_t b) { std::swap(m_rows[static_cast<size_t>(a - m_rowLo)], m_rows[static_cast<size_t>(b - m_rowLo)]); }

    private:
        int32_t m_rowLo;
        int32_t m_colLo;
        int32_t m_cols;
        std::vector<double> m_block;
        std::vector<double*> m_rows;
    };

    using DVector = Vector<double>;
    using IVector = Vector<int32_t>;
};

} // namespace CalcEnumFilter

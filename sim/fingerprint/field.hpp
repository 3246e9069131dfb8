// A grid of floats with bilinear sampling; outside the grid it reads as zero.
#pragma once

#include <cmath>
#include <cstddef>
#include <vector>

namespace vlxsim::print {

class Field {
public:
    Field() = default;
    Field(int width, int height) : m_width(width), m_height(height), m_values(cells(width, height), 0.0f) {}

    int width() const { return m_width; }
    int height() const { return m_height; }
    float& at(int x, int y) { return m_values[index(x, y)]; }
    float at(int x, int y) const { return m_values[index(x, y)]; }
    std::vector<float>& values() { return m_values; }
    const std::vector<float>& values() const { return m_values; }

    float sample(double x, double y) const
    {
        const double column = std::floor(x);
        const double row = std::floor(y);
        const int i = static_cast<int>(column);
        const int j = static_cast<int>(row);
        if (i < 0 || j < 0 || i + 1 >= m_width || j + 1 >= m_height) {
            return 0.0f;
        }
        const auto fx = static_cast<float>(x - column);
        const auto fy = static_cast<float>(y - row);
        const float* top = &m_values[index(i, j)];
        const float* bottom = top + m_width;
        const float upper = top[0] + (top[1] - top[0]) * fx;
        const float lower = bottom[0] + (bottom[1] - bottom[0]) * fx;
        return upper + (lower - upper) * fy;
    }

private:
    static std::size_t cells(int width, int height)
    {
        return static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    }
    std::size_t index(int x, int y) const
    {
        return static_cast<std::size_t>(y) * static_cast<std::size_t>(m_width) + static_cast<std::size_t>(x);
    }

    int m_width = 0;
    int m_height = 0;
    std::vector<float> m_values;
};

} // namespace vlxsim::print

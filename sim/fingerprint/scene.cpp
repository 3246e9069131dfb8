#include "scene.hpp"

#include "random.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vlxsim::print {

namespace {

constexpr std::uint64_t capture_salt = 0xc4a7e5b1d3ULL;
constexpr std::uint64_t hard_salt = 0x4a2d1e5ULL;
constexpr float noise_deviation = 4.0f;
constexpr double fade_width = 0.22; // of the contact area's radius
// Samples along a moving finger's smear.
constexpr int smear_samples = 9;
constexpr int inverse_rounds = 10;
// Minutiae are kept out to where the contact has faded to half: beyond, hardly a crest touches.
constexpr double kept_radius = 1.0 - fade_width * 0.5;
// How far along a minutia's direction a second point is carried to see how the stretch turns it.
constexpr double direction_reach = 6.0;

float smoothstep(double edge0, double edge1, double x)
{
    const double t = std::clamp((x - edge0) / (edge1 - edge0), 0.0, 1.0);
    return static_cast<float>(t * t * (3.0 - 2.0 * t));
}

} // namespace

Scene::Scene(const CaptureRequest& request, std::int32_t dose)
    : m_width(request.width), m_height(request.height),
      // The sensor's noise does not depend on the finger, so that without one nothing of it shows.
      m_noise_key(hash(hash(capture_salt, request.seed), request.index)),
      // Exposure: a higher dose darkens the ridges a lot and the background a little.
      m_background(238.0f - 2.5f * static_cast<float>(dose)), m_ridge(206.0f - 27.0f * static_cast<float>(dose))
{
    if (!request.finger_present) {
        return;
    }
    m_master = master_for(request.identity);
    Random random(hash(m_noise_key, request.identity));
    const double angle = random.normal(4.0, 10.0) * std::numbers::pi / 180.0;
    m_cos = std::cos(angle);
    m_sin = std::sin(angle);
    m_origin_x = m_width * 0.5 + random.normal(10.0, 24.0);
    m_origin_y = m_height * 0.5 + random.normal(12.0, 28.0);
    // Pressing harder widens the ridges and the contact area together.
    const double pressure = random.uniform();
    m_thickness = -0.25 + 0.5 * pressure;
    const double spread = 0.92 + 0.14 * pressure;
    m_inverse_half_width = 1.0 / (m_master->design.half_width() * spread);
    m_inverse_half_height = 1.0 / (m_master->design.half_height() * spread);

    m_stretch_x = SmoothNoise(random.next(), 140.0);
    m_stretch_y = SmoothNoise(random.next(), 140.0);
    m_contrast = SmoothNoise(random.next(), 70.0);
    m_outline = SmoothNoise(random.next(), 60.0);
    m_stretch = random.uniform(2.0, 4.5);
    if (request.impressions == Impressions::hard) {
        Random hard(hash(hash(m_noise_key, request.identity), hard_salt));
        place_hard(hard);
    }
    apply_condition(request.condition, random);
}

void Scene::place_hard(Random& random)
{
    const double angle = random.uniform(-30.0, 30.0) * std::numbers::pi / 180.0;
    m_cos = std::cos(angle);
    m_sin = std::sin(angle);
    // Far enough off the centre that two impressions may share little more than half the print.
    m_origin_x = m_width * 0.5 + random.normal(40.0, 90.0);
    m_origin_y = m_height * 0.5 + random.normal(55.0, 120.0);
    // Skin dragged over the glass: a displacement of up to about a ridge period, changing over
    // a third of the print, so that distances between minutiae change by a tenth or more.
    m_stretch_x = SmoothNoise(random.next(), 100.0);
    m_stretch_y = SmoothNoise(random.next(), 100.0);
    m_stretch = random.uniform(6.0, 12.0);
}

void Scene::apply_condition(Condition condition, Random& random)
{
    m_condition = condition;
    switch (condition) {
    case Condition::normal:
        break;
    case Condition::partial: {
        // Slid off to one side or end, so that half or more of the contact misses the sensor,
        // and slipping farther off for most of the exposure.
        const double side = random.uniform() < 0.5 ? -1.0 : 1.0;
        const double slide = -side * random.uniform(14.0, 20.0);
        if (random.uniform() < 0.6) {
            m_origin_x = m_width * (0.5 + side * random.uniform(0.55, 0.63));
            m_motion_x = slide;
        } else {
            m_origin_y = m_height * (0.5 + side * random.uniform(0.42, 0.48));
            m_motion_y = slide;
        }
        m_slide_start = 0.0;
        m_rest_share = 0.15f;
        break;
    }
    case Condition::light:
        // Barely touching: a small contact of thin, faint ridges, broken where the skin does not
        // reach the glass, a few ridge periods at a time.
        m_inverse_half_width /= 0.65;
        m_inverse_half_height /= 0.65;
        m_thickness = -0.4;
        m_ink_scale = 0.4f;
        m_breaks = SmoothNoise(random.next(), 9.0);
        m_patches = SmoothNoise(random.next(), 45.0);
        m_unbroken = 0.1;
        break;
    case Condition::dark:
        // Pressed hard and exposed long: the ridges spread into the valleys and, in places, run
        // together.
        m_thickness += 0.3;
        m_valley_ink = 0.8f;
        m_ridge = std::max(0.0f, m_ridge - 60.0f);
        m_blots = SmoothNoise(random.next(), 30.0);
        m_blot_depth = 0.8;
        break;
    case Condition::wet:
        m_thickness += 0.45;
        m_softness = 0.9;
        m_valley_ink = 0.2f;
        m_blots = SmoothNoise(random.next(), 22.0);
        m_blot_depth = 1.8;
        break;
    case Condition::dry:
        m_thickness -= 0.2;
        m_ink_scale = 0.8f;
        m_breaks = SmoothNoise(random.next(), 3.5);
        m_patches = SmoothNoise(random.next(), 45.0);
        m_unbroken = -0.1;
        break;
    case Condition::moving: {
        const double direction = random.uniform(0.0, std::numbers::pi);
        const double length = random.uniform(20.0, 30.0);
        m_motion_x = length * std::cos(direction);
        m_motion_y = length * std::sin(direction);
        break;
    }
    }
}

void Scene::prepare_patch(int y, int first_column, std::size_t columns)
{
    const int row = y / grid_step;
    const int column = first_column / grid_step;
    // The cells the columns touch, and the grid column right of the last one.
    const std::size_t width =
        (static_cast<std::size_t>(first_column) + columns - 1) / grid_step - static_cast<std::size_t>(column) + 2;
    if (row == m_patch_row && column == m_patch_column && width <= m_patch_width) {
        return;
    }
    m_patch_row = row;
    m_patch_column = column;
    m_patch_width = width;
    m_patch.resize(2 * width);
    for (std::size_t j = 0; j < 2; ++j) {
        for (std::size_t i = 0; i < width; ++i) {
            // In double: the grid column right of the widest picture's last is past int's range.
            const double x = (static_cast<double>(column) + static_cast<double>(i)) * grid_step;
            const double y_at = (static_cast<double>(row) + static_cast<double>(j)) * grid_step;
            m_patch[j * width + i] = slow_exact(x, y_at);
        }
    }
}

Scene::Slow Scene::slow_exact(double x, double y) const
{
    return Slow{static_cast<float>(m_stretch * m_stretch_x(x, y)), static_cast<float>(m_stretch * m_stretch_y(x, y)),
                static_cast<float>(0.85 + 0.15 * m_contrast(x, y)), static_cast<float>(0.05 * m_outline(x, y))};
}

Scene::Slow Scene::slow_at(int x, int y) const
{
    const int i = x / grid_step;
    const int j = y / grid_step;
    const float fx = static_cast<float>(x - i * grid_step) / grid_step;
    const float fy = static_cast<float>(y - j * grid_step) / grid_step;
    const Slow* top = &m_patch[static_cast<std::size_t>(i - m_patch_column)];
    const Slow* bottom = top + m_patch_width;
    const auto blend = [fx, fy](float a, float b, float c, float d) {
        const float upper = a + (b - a) * fx;
        const float lower = c + (d - c) * fx;
        return upper + (lower - upper) * fy;
    };
    return Slow{blend(top[0].shift_x, top[1].shift_x, bottom[0].shift_x, bottom[1].shift_x),
                blend(top[0].shift_y, top[1].shift_y, bottom[0].shift_y, bottom[1].shift_y),
                blend(top[0].contrast, top[1].contrast, bottom[0].contrast, bottom[1].contrast),
                blend(top[0].outline, top[1].outline, bottom[0].outline, bottom[1].outline)};
}

Point Scene::finger_point(double sensor_x, double sensor_y, const Slow& slow) const
{
    const double dx = sensor_x - m_origin_x;
    const double dy = sensor_y - m_origin_y;
    return Point{m_cos * dx + m_sin * dy + slow.shift_x, -m_sin * dx + m_cos * dy + slow.shift_y};
}

Point Scene::sensor_point(const Point& finger) const
{
    // The stretch moves a point by at most a dozen pixels and changes over a hundred, so each
    // round of the fixed-point step cuts the error to less than half: ten settle it far below a
    // pixel.
    Point sensor{m_origin_x, m_origin_y};
    for (int round = 0; round < inverse_rounds; ++round) {
        // The slow fields are sampled at pixel corners, half a pixel before the pixel's centre.
        const Slow slow = slow_exact(sensor.x - 0.5, sensor.y - 0.5);
        const double gx = finger.x - slow.shift_x;
        const double gy = finger.y - slow.shift_y;
        sensor = Point{m_origin_x + m_cos * gx - m_sin * gy, m_origin_y + m_sin * gx + m_cos * gy};
    }
    return sensor;
}

double Scene::contact_radius(const Point& finger, const Slow& slow) const
{
    return std::hypot(finger.x * m_inverse_half_width, finger.y * m_inverse_half_height) * (1.0 + slow.outline);
}

std::vector<TrueMinutia> Scene::true_minutiae() const
{
    std::vector<TrueMinutia> minutiae;
    if (!m_master) {
        return minutiae;
    }
    for (const MasterMinutia& minutia : m_master->minutiae()) {
        const Point finger{minutia.x + 0.5 - Master::width * 0.5, minutia.y + 0.5 - Master::height * 0.5};
        const Point sensor = sensor_point(finger);
        const double column = std::floor(sensor.x);
        const double row = std::floor(sensor.y);
        if (column < 0.0 || row < 0.0 || column >= m_width || row >= m_height ||
            contact_radius(finger, slow_exact(sensor.x - 0.5, sensor.y - 0.5)) > kept_radius) {
            continue;
        }
        // The direction as the stretch bends it: towards a point a little way along it.
        const Point ahead = sensor_point(Point{finger.x + direction_reach * std::cos(minutia.direction),
                                               finger.y + direction_reach * std::sin(minutia.direction)});
        // Counter-clockwise as seen, with y upwards.
        double degrees = std::atan2(sensor.y - ahead.y, ahead.x - sensor.x) * 180.0 / std::numbers::pi;
        if (degrees < 0.0) {
            degrees += 360.0;
        }
        if (degrees >= 360.0) {
            degrees = 0.0;
        }
        minutiae.push_back(
            TrueMinutia{static_cast<std::int32_t>(column), static_cast<std::int32_t>(row), degrees, minutia.kind});
    }
    return minutiae;
}

float Scene::ink(double sensor_x, double sensor_y, const Slow& slow) const
{
    const Point finger = finger_point(sensor_x, sensor_y, slow);
    const double radius = contact_radius(finger, slow);
    if (radius >= 1.0) {
        return 0.0f;
    }
    // Towards the edge of the contact area the finger curves away from the glass: only the
    // ridge crests still touch, thinner and fainter.
    const float contact = smoothstep(1.0, 1.0 - fade_width, radius);
    const double ridge =
        m_master->ridges.sample(finger.x + Master::width * 0.5 - 0.5, finger.y + Master::height * 0.5 - 0.5);
    double level = ridge + m_thickness - 0.25 * (1.0 - contact);
    if (m_blot_depth > 0.0) {
        // Blots where the ridges run together into one dark patch.
        level += m_blot_depth * std::clamp(m_blots(sensor_x, sensor_y) * 1.8 + 0.05, 0.0, 1.0);
    }
    float share = smoothstep(-m_softness, m_softness, level);
    if (m_condition == Condition::dry || m_condition == Condition::light) {
        // Broken ridges, more of them where the skin is driest or touches least.
        share *=
            smoothstep(-0.2, 0.35, m_breaks(sensor_x, sensor_y) + 0.45 * m_patches(sensor_x, sensor_y) + m_unbroken);
    }
    share = m_valley_ink + (1.0f - m_valley_ink) * share;
    return share * m_ink_scale * contact * slow.contrast;
}

float Scene::condition_ink(double sensor_x, double sensor_y, const Slow& slow) const
{
    if (m_motion_x == 0.0 && m_motion_y == 0.0) {
        return ink(sensor_x, sensor_y, slow);
    }
    // The exposure saw the finger at every point of its slide, and where it rested before it.
    float sum = 0.0f;
    for (int sample = 0; sample < smear_samples; ++sample) {
        const double t = static_cast<double>(sample) / (smear_samples - 1) + m_slide_start;
        sum += ink(sensor_x + t * m_motion_x, sensor_y + t * m_motion_y, slow);
    }
    const float slid = sum / smear_samples;
    if (m_rest_share == 0.0f) {
        return slid;
    }
    return m_rest_share * ink(sensor_x, sensor_y, slow) + (1.0f - m_rest_share) * slid;
}

void Scene::draw_row(int y, int first_column, std::span<float> row)
{
    if (m_master) {
        prepare_patch(y, first_column, row.size());
    }
    const std::uint64_t row_key = hash(m_noise_key, static_cast<std::uint64_t>(y));
    int x = first_column;
    for (float& pixel : row) {
        float value = m_background + noise_deviation * pixel_noise(hash(row_key, static_cast<std::uint64_t>(x)));
        if (m_master) {
            const float ink_share = condition_ink(x + 0.5, y + 0.5, slow_at(x, y));
            value += (m_ridge - m_background) * ink_share;
        }
        pixel = value;
        ++x;
    }
}

} // namespace vlxsim::print

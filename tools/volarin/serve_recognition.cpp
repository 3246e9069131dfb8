#include "serve_recognition.hpp"

#include <VolarinHelper/Toolkit/Drawing.hpp>
#include <VolarinHelper/Toolkit/Formats.hpp>

#include <algorithm>
#include <utility>

namespace volarin {

namespace {

// Enough for an enrolment's current attempt and its accepted captures, and the results of a
// few verifications besides; a page fetches each picture as soon as it hears of it.
constexpr std::size_t shelf_size = 24;

} // namespace

std::uint64_t PictureShelf::add(VolarinHelper::Toolkit::Image image)
{
    return keep({0, std::move(image), std::nullopt});
}

std::uint64_t PictureShelf::add(VolarinHelper::Toolkit::Image image,
                                std::vector<VolarinHelper::Toolkit::Minutia> minutiae)
{
    return keep({0, std::move(image), std::move(minutiae)});
}

std::uint64_t PictureShelf::keep(Picture picture)
{
    const std::lock_guard lock(m_mutex);
    picture.id = ++m_last_id;
    m_pictures.push_back(std::move(picture));
    while (m_pictures.size() > shelf_size) {
        m_pictures.pop_front();
    }
    return m_last_id;
}

std::optional<VolarinHelper::ByteArray> PictureShelf::png(std::uint64_t id) const
{
    Picture picture;
    {
        const std::lock_guard lock(m_mutex);
        const auto found =
            std::find_if(m_pictures.begin(), m_pictures.end(), [id](const Picture& kept) { return kept.id == id; });
        if (found == m_pictures.end()) {
            return std::nullopt;
        }
        picture = *found;
    }
    // Drawn outside the lock: the pictures of other requests need not wait for this one.
    return picture.minutiae ? VolarinHelper::Toolkit::DrawMinutiae(picture.image, *picture.minutiae)
                            : VolarinHelper::Toolkit::EncodePng(picture.image);
}

EnrolmentLog::Run::~Run()
{
    {
        const std::lock_guard lock(m_log.m_mutex);
        m_log.m_running = false;
    }
    m_log.m_changed.notify_all();
}

void EnrolmentLog::Run::record(nlohmann::json event)
{
    {
        const std::lock_guard lock(m_log.m_mutex);
        event["sequence"] = ++m_log.m_sequence;
        m_log.m_events.push_back(std::move(event));
    }
    m_log.m_changed.notify_all();
}

std::unique_ptr<EnrolmentLog::Run> EnrolmentLog::begin()
{
    const std::lock_guard lock(m_mutex);
    if (m_running) {
        return nullptr;
    }
    m_running = true;
    m_stop = std::stop_source();
    m_events = nlohmann::json::array();
    return std::unique_ptr<Run>(new Run(*this, m_stop.get_token()));
}

bool EnrolmentLog::stop()
{
    const std::lock_guard lock(m_mutex);
    if (!m_running) {
        return false;
    }
    m_stop.request_stop();
    return true;
}

EnrolmentLog::Update EnrolmentLog::next(std::uint64_t after, std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_mutex);
    m_changed.wait_for(lock, timeout, [&] { return m_sequence > after || !m_running; });
    Update update;
    update.sequence = m_sequence;
    update.running = m_running;
    for (const nlohmann::json& event : m_events) {
        if (event.at("sequence").get<std::uint64_t>() > after) {
            update.events.push_back(event);
        }
    }
    return update;
}

} // namespace volarin

#include "serve_device.hpp"

#include <VolarinHelper/Toolkit/Formats.hpp>

#include <exception>

namespace volarin {

namespace {

using namespace std::chrono_literals;

// A browser tab asks again as soon as it has drawn a frame; a tab that stopped asking for this
// long is gone (closed, or hidden), and so is the need for frames.
constexpr auto viewer_patience = 2s;
// At most this often: the simulator draws faster than anyone can see, and a real scanner is
// not to be kept busy for nothing.
constexpr auto frame_interval = 33ms;
// After a failure the scanner is asked again at this pace, so that the page sees it recover.
constexpr auto retry_interval = 200ms;
// Two failures in a row and the handle is given up: a scanner unplugged and plugged back in
// answers only to a new one.
constexpr int failures_before_reopen = 2;

std::int64_t wall_clock_ms()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

} // namespace

DeviceWorker::DeviceWorker(std::optional<std::int32_t> interface) : m_interface(interface)
{
    std::promise<void> opened;
    std::future<void> result = opened.get_future();
    // The promise goes with the thread, which may still hold it after the constructor returned.
    m_thread = std::jthread([this, opened = std::move(opened)](const std::stop_token& stop) mutable {
        try {
            open_device();
            opened.set_value();
        } catch (...) {
            opened.set_exception(std::current_exception());
            return;
        }
        loop(stop);
        m_device.Dispose();
    });
    result.get();
}

DeviceWorker::~DeviceWorker()
{
    stop();
}

void DeviceWorker::stop()
{
    {
        // Under the lock, so that no job is queued after the loop dropped the others.
        const std::lock_guard lock(m_mutex);
        m_thread.request_stop();
    }
    m_wake.notify_all();
    m_published.notify_all();
}

void DeviceWorker::execute(std::function<void(VolarinHelper::Device&)> work)
{
    Job job([this, &work](VolarinHelper::Device&) { work(open_device()); });
    std::future<void> done = job.get_future();
    {
        const std::lock_guard lock(m_mutex);
        if (m_thread.get_stop_token().stop_requested()) {
            throw std::future_error(std::future_errc::broken_promise);
        }
        m_jobs.push_back(std::move(job));
    }
    m_wake.notify_all();
    done.get();
}

LiveFrame DeviceWorker::next_frame(std::uint64_t after, std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_mutex);
    const Clock::time_point now = Clock::now();
    const bool was_watched = watched(now);
    m_watched_until = now + viewer_patience;
    if (!was_watched) {
        m_wake.notify_all();
    }
    m_published.wait_for(lock, timeout,
                         [&] { return m_frame.sequence > after || m_thread.get_stop_token().stop_requested(); });
    return m_frame;
}

bool DeviceWorker::live() const
{
    const std::lock_guard lock(m_mutex);
    return watched(Clock::now());
}

std::uint64_t DeviceWorker::frames_captured() const
{
    const std::lock_guard lock(m_mutex);
    return m_frames;
}

bool DeviceWorker::watched(Clock::time_point now) const
{
    return now < m_watched_until;
}

void DeviceWorker::loop(const std::stop_token& stop)
{
    while (!stop.stop_requested()) {
        std::unique_lock lock(m_mutex);
        const bool woken = m_wake.wait_until(lock, stop, watched(Clock::now()) ? m_next_frame : m_watched_until, [&] {
            const Clock::time_point now = Clock::now();
            return !m_jobs.empty() || (watched(now) && now >= m_next_frame);
        });
        if (stop.stop_requested()) {
            break;
        }
        if (!m_jobs.empty()) {
            Job job = std::move(m_jobs.front());
            m_jobs.pop_front();
            lock.unlock();
            job(m_device);
            continue;
        }
        if (!woken) {
            // Nobody watches: sleep until a job or a viewer comes.
            m_wake.wait(lock, stop, [&] { return !m_jobs.empty() || watched(Clock::now()); });
            continue;
        }
        lock.unlock();
        capture_frame();
    }
    // Jobs never run are dropped, so that their callers see a broken promise, not a hang.
    const std::lock_guard lock(m_mutex);
    m_jobs.clear();
}

VolarinHelper::Device& DeviceWorker::open_device()
{
    if (m_open) {
        return m_device;
    }
    try {
        if (m_interface) {
            m_device.Open(*m_interface);
        } else {
            m_device.Open();
        }
    } catch (const VolarinHelper::VolarinException& error) {
        const std::string which =
            m_interface ? "the scanner on interface " + std::to_string(*m_interface) : "the default scanner";
        throw VolarinHelper::VolarinException(error.get_ErrorCode(), "cannot open " + which + ": " + error.what());
    }
    m_open = true;
    return m_device;
}

void DeviceWorker::capture_frame()
{
    const Clock::time_point started = Clock::now();
    LiveFrame frame;
    try {
        VolarinHelper::Device& device = open_device();
        const VolarinHelper::Toolkit::Image image = VolarinHelper::Toolkit::CaptureFrame(device);
        frame.captured_at_ms = wall_clock_ms();
        frame.finger_present = device.get_IsFingerPresent();
        // false with a code is a failed question, not an empty scanner.
        if (!frame.finger_present && device.get_LastErrorCode() != 0) {
            const std::int32_t code = device.get_LastErrorCode();
            throw VolarinHelper::VolarinException(code, "asking whether a finger is present: " +
                                                            VolarinHelper::VolarinException(code).get_Message());
        }
        frame.png = std::make_shared<const std::vector<std::uint8_t>>(VolarinHelper::Toolkit::EncodePng(image));
        m_failures_in_a_row = 0;
    } catch (const VolarinHelper::VolarinException& error) {
        frame.error = ScannerError{error.get_ErrorCode(), error.what()};
    } catch (const std::exception& error) {
        frame.error = ScannerError{0, error.what()};
    }
    if (frame.error && ++m_failures_in_a_row >= failures_before_reopen && m_open) {
        m_device.Close();
        m_open = false;
    }
    publish(std::move(frame), started);
}

void DeviceWorker::show(const VolarinHelper::Toolkit::Image& image, bool finger_present)
{
    LiveFrame frame;
    frame.captured_at_ms = wall_clock_ms();
    frame.finger_present = finger_present;
    frame.png = std::make_shared<const std::vector<std::uint8_t>>(VolarinHelper::Toolkit::EncodePng(image));
    publish(std::move(frame), Clock::now());
}

void DeviceWorker::publish(LiveFrame frame, Clock::time_point started)
{
    {
        const std::lock_guard lock(m_mutex);
        const Clock::time_point now = Clock::now();
        // Paced from the capture's start, so that its own time does not slow the rate.
        m_next_frame = started + (frame.error ? retry_interval : frame_interval);
        if (!frame.error) {
            ++m_frames;
            m_recent_frames.push_back(now);
        }
        while (!m_recent_frames.empty() && now - m_recent_frames.front() > 1s) {
            m_recent_frames.pop_front();
        }
        frame.frames_per_second = static_cast<double>(m_recent_frames.size());
        frame.sequence = m_frame.sequence + 1;
        m_frame = std::move(frame);
    }
    m_published.notify_all();
}

} // namespace volarin

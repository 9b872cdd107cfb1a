/*
 * Implements the in-memory audio host. A shared Registry holds the test's device specs, the
 * default positions, an optional enumeration error and every stream built. MemoryHost and each
 * MemoryDevice it hands out share that Registry through a shared_ptr, so a listed device can still
 * build and record streams after the host call that made it has returned. Each device copies its
 * spec, so a later set_devices never alters a device already listed. Building a stream creates a
 * MemoryStream, records it in the Registry, attaches the callbacks and wraps the stream in a
 * MemoryStreamHandle. The code under test owns that handle, while the test reaches the same
 * MemoryStream through streams().
 */
#include "platform/audio/memory_host.h"

namespace orvane::platform::audio {

// Shared by the host and every device it has listed, and mutex guards every field below. The
// streams list keeps each built MemoryStream alive even after its handle has dropped it, so a test
// can still inspect it.
struct MemoryHost::Registry {
    mutable std::mutex mutex;
    std::vector<MemoryDeviceSpec> devices;
    std::optional<std::string> enumeration_error;
    // Positions in devices. device_at gives null when a position is unset or out of range: with
    // three devices, a default_output of 3 yields no device.
    std::optional<std::size_t> default_output;
    std::optional<std::size_t> default_input;
    std::vector<std::shared_ptr<MemoryStream>> streams;
};

namespace {

// The Stream the code under test owns; dropping it drops the test's MemoryStream.
class MemoryStreamHandle final : public Stream {
public:
    explicit MemoryStreamHandle(std::shared_ptr<MemoryStream> stream) : stream_(std::move(stream)) {}
    // The drop goes through the shared stream, so the Registry's copy stays readable and reports
    // dropped() true once the handle is gone.
    ~MemoryStreamHandle() override { stream_->drop(); }
    std::expected<void, std::string> play() override { return stream_->set_playing(true); }
    std::expected<void, std::string> pause() override { return stream_->set_playing(false); }

private:
    std::shared_ptr<MemoryStream> stream_;
};

class MemoryDevice final : public Device {
public:
    MemoryDevice(MemoryDeviceSpec spec, std::shared_ptr<MemoryHost::Registry> registry)
        : spec_(std::move(spec)), registry_(std::move(registry)) {}

    std::expected<std::string, std::string> name() const override {
        // A spec with no name gives an error, never an empty string, the way a real device whose
        // name cannot be read does.
        if (!spec_.name) return std::unexpected("The device name cannot be read");
        return *spec_.name;
    }
    std::expected<DeviceConfig, std::string> default_output_config() const override {
        return spec_.default_output_config;
    }
    std::expected<DeviceConfig, std::string> default_input_config() const override {
        return spec_.default_input_config;
    }
    std::expected<std::vector<SupportedConfigRange>, std::string> supported_output_configs() const override {
        return spec_.output_configs;
    }
    std::expected<std::vector<SupportedConfigRange>, std::string> supported_input_configs() const override {
        return spec_.input_configs;
    }
    std::expected<StreamPtr, std::string> build_output_stream(const StreamConfig& config, OutputDataCallback on_data,
                                                              StreamErrorCallback on_error) const override {
        // A build_error stops the build here, before any callback is attached or stream recorded.
        auto stream = make_stream(Direction::Output, config);
        if (!stream) return std::unexpected(stream.error());
        (*stream)->attach(std::move(on_data), std::move(on_error));
        return std::make_unique<MemoryStreamHandle>(*stream);
    }
    bool monitors(const Device& output) const override {
        const auto output_name = output.name();
        // True only when this spec names a monitored output and the other device's name can be
        // read and equals it. With no monitor_of, or an unreadable output name, the answer is
        // false. The comparison is by name, so every device carrying that name matches.
        return spec_.monitor_of && output_name && *output_name == *spec_.monitor_of;
    }
    std::expected<StreamPtr, std::string> build_input_stream(const StreamConfig& config, InputDataCallback on_data,
                                                             StreamErrorCallback on_error) const override {
        auto stream = make_stream(Direction::Input, config);
        if (!stream) return std::unexpected(stream.error());
        (*stream)->attach(std::move(on_data), std::move(on_error));
        return std::make_unique<MemoryStreamHandle>(*stream);
    }

private:
    std::expected<std::shared_ptr<MemoryStream>, std::string> make_stream(Direction direction,
                                                                          const StreamConfig& config) const {
        // Checked before anything is made, so a failing build records no stream in the Registry.
        if (spec_.build_error) return std::unexpected(*spec_.build_error);
        auto stream = std::make_shared<MemoryStream>(direction, spec_.name, config, spec_);
        // The lock is held only for the push, which keeps streams() in build order across threads.
        std::lock_guard guard(registry_->mutex);
        registry_->streams.push_back(stream);
        return stream;
    }

    MemoryDeviceSpec spec_;
    std::shared_ptr<MemoryHost::Registry> registry_;
};

}  // namespace

// The play and pause errors are copied from the spec at build time, so changing the host's devices
// later does not affect streams already built.
MemoryStream::MemoryStream(Direction direction, std::optional<std::string> device_name, StreamConfig config,
                           const MemoryDeviceSpec& device)
    : direction_(direction),
      device_name_(std::move(device_name)),
      config_(config),
      play_error_(device.play_error),
      pause_error_(device.pause_error) {}

bool MemoryStream::playing() const {
    std::lock_guard guard(mutex_);
    return playing_;
}

bool MemoryStream::dropped() const {
    std::lock_guard guard(mutex_);
    return dropped_;
}

// Runs the data callback under the stream lock, so a concurrent drop waits until the callback has
// returned.
std::optional<std::vector<float>> MemoryStream::pull(float prefill) {
    std::lock_guard guard(mutex_);
    // An input stream has no output callback, so pulling from it also gives none.
    if (!playing_ || failed_ || dropped_ || !on_output_) return std::nullopt;
    // The frame count is widened to size_t before multiplying. For example, 256 block frames with
    // 2 channels give a 512-sample buffer, filled with prefill before the callback writes it.
    std::vector<float> block(std::size_t{block_frames()} * config_.channels, prefill);
    on_output_(std::span<float>(block));
    return block;
}

bool MemoryStream::push(const std::vector<float>& samples) {
    std::lock_guard guard(mutex_);
    // The samples are passed as given: their count is not checked against block frames x channels,
    // so the test chooses it. An output stream has no input callback and gives false.
    if (!playing_ || failed_ || dropped_ || !on_input_) return false;
    on_input_(std::span<const float>(samples));
    return true;
}

bool MemoryStream::fail(const std::string& message) {
    std::lock_guard guard(mutex_);
    // Only dropped or already failed streams are refused, so a paused stream can still fail.
    if (failed_ || dropped_) return false;
    // Set before the callback runs, so later fail, pull and push calls are refused even when no
    // error callback is attached.
    failed_ = true;
    if (on_error_) on_error_(message);
    return true;
}

void MemoryStream::attach(OutputDataCallback on_data, StreamErrorCallback on_error) {
    std::lock_guard guard(mutex_);
    // Each overload sets only its own direction's data callback. The other stays empty, which is
    // what makes pull and push on the wrong direction find nothing to call.
    on_output_ = std::move(on_data);
    on_error_ = std::move(on_error);
}

void MemoryStream::attach(InputDataCallback on_data, StreamErrorCallback on_error) {
    std::lock_guard guard(mutex_);
    on_input_ = std::move(on_data);
    on_error_ = std::move(on_error);
}

std::expected<void, std::string> MemoryStream::set_playing(bool playing) {
    std::lock_guard guard(mutex_);
    // Play and pause each check only their own configured error.
    const auto& error = playing ? play_error_ : pause_error_;
    // A configured error leaves playing_ unchanged, so a failed pause leaves the stream still
    // delivering data.
    if (error) return std::unexpected(*error);
    playing_ = playing;
    return {};
}

// The callbacks die here, as the real layer destroys them when a stream is dropped; they are
// moved out first so that whatever they own is released without the lock held.
void MemoryStream::drop() {
    // Declared outside the locked block so that their destructors run at function exit, after the
    // guard has released mutex_.
    OutputDataCallback on_output;
    InputDataCallback on_input;
    StreamErrorCallback on_error;
    {
        std::lock_guard guard(mutex_);
        dropped_ = true;
        // Cleared as well, so that playing() reports false after the drop.
        playing_ = false;
        on_output = std::move(on_output_);
        on_input = std::move(on_input_);
        on_error = std::move(on_error_);
    }
}

// No lock is needed yet: no device or stream shares the Registry during construction.
MemoryHost::MemoryHost(std::vector<MemoryDeviceSpec> devices) : registry_(std::make_shared<Registry>()) {
    registry_->devices = std::move(devices);
}

void MemoryHost::set_devices(std::vector<MemoryDeviceSpec> devices) {
    std::lock_guard guard(registry_->mutex);
    // The default positions are not adjusted here. A default may now point past the end and yield
    // null.
    registry_->devices = std::move(devices);
}

void MemoryHost::set_enumeration_error(std::optional<std::string> error) {
    std::lock_guard guard(registry_->mutex);
    registry_->enumeration_error = std::move(error);
}

void MemoryHost::set_default_output(std::optional<std::size_t> position) {
    std::lock_guard guard(registry_->mutex);
    registry_->default_output = position;
}

void MemoryHost::set_default_input(std::optional<std::size_t> position) {
    std::lock_guard guard(registry_->mutex);
    registry_->default_input = position;
}

std::vector<std::shared_ptr<MemoryStream>> MemoryHost::streams() const {
    std::lock_guard guard(registry_->mutex);
    // Returns a copy of the pointer list, so the caller can walk it while other threads build
    // streams.
    return registry_->streams;
}

std::expected<std::vector<DevicePtr>, std::string> MemoryHost::devices() {
    std::lock_guard guard(registry_->mutex);
    // An enumeration error hides only the list. default_output_device and default_input_device do
    // not check it and still resolve their positions.
    if (registry_->enumeration_error) return std::unexpected(*registry_->enumeration_error);
    std::vector<DevicePtr> devices;
    for (const auto& spec : registry_->devices) devices.push_back(std::make_unique<MemoryDevice>(spec, registry_));
    return devices;
}

DevicePtr MemoryHost::default_output_device() {
    std::lock_guard guard(registry_->mutex);
    return device_at(registry_->default_output);
}

DevicePtr MemoryHost::default_input_device() {
    std::lock_guard guard(registry_->mutex);
    return device_at(registry_->default_input);
}

// Registry lock held.
DevicePtr MemoryHost::device_at(std::optional<std::size_t> position) const {
    // With two devices, position 2 gives null, as does an unset position.
    if (!position || *position >= registry_->devices.size()) return nullptr;
    return std::make_unique<MemoryDevice>(registry_->devices[*position], registry_);
}

}  // namespace orvane::platform::audio

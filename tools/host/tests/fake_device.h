// A device_calls double for the unit tests: a catalogue given as a table,
// readings given as a list, and a record of every call made.
#pragma once

#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "driver/device_calls.h"

namespace vardelo_host::testing {

class fake_device final : public device_calls {
  public:
    std::string title_text = "titre";
    std::string detail_text = "détail";
    std::map<std::pair<channel_kind, std::int32_t>, std::string> names;
    std::vector<double> readings;  // one per read_grams call, in order; the last repeats
    std::vector<std::string> calls;
    std::function<void()> during_read;  // e.g. moves a fake clock by an exchange's length

    std::string title() override {
        calls.push_back("title");
        return title_text;
    }
    std::string detail() override {
        calls.push_back("detail");
        return detail_text;
    }
    std::string channel_name(channel_kind kind, std::int32_t channel) override {
        const auto found = names.find({kind, channel});
        return found == names.end() ? std::string() : found->second;
    }
    double read_grams(std::int32_t channel) override {
        calls.push_back("ead " + std::to_string(channel));
        if (during_read) during_read();
        last_grams_ = readings.empty() ? 0.0 : readings[std::min(next_reading_, readings.size() - 1)];
        ++next_reading_;
        return last_grams_;
    }
    std::int32_t read_decigrams(std::int32_t channel) override {
        calls.push_back("ea " + std::to_string(channel));
        // Narrowed first, as drivers of this interface round: no x87 excess precision.
        return static_cast<std::int32_t>(std::lround(static_cast<float>(last_grams_ * 10.0)));
    }
    double set_analog_output(std::int32_t channel, double value) override {
        calls.push_back("sad " + std::to_string(channel));
        output_ = value;
        return value;
    }
    double analog_output_readback(std::int32_t channel) override {
        calls.push_back("rsad " + std::to_string(channel));
        return output_;
    }

  private:
    std::size_t next_reading_ = 0;
    double last_grams_ = 0.0;
    double output_ = 0.0;
};

}  // namespace vardelo_host::testing

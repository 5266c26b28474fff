/*
 * Passes each reporting operation straight on to a crash client held by value, so the client lives
 * exactly as long as the object that the factory hands out as a shared pointer.
 */
#include "diagnostics/consented/CrashReporting.h"

#include <utility>

namespace tessaryn_diagnostics {

namespace {

class CrashClientReporting final : public CrashReporting {
public:
    bool start(const client::CrashClient::SettingsCallback& configure) override {
        return client_.start(configure);
    }
    void capture(client::Event event) override { client_.capture(std::move(event)); }
    void close() override { client_.close(); }

private:
    client::CrashClient client_;
};

}  // namespace

std::shared_ptr<CrashReporting> makeCrashClientReporting() {
    return std::make_shared<CrashClientReporting>();
}

}  // namespace tessaryn_diagnostics

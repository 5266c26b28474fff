// A program built from the crash client's library alone, whose dynamic
// section the test "diagnostics_client_links_no_network" reads: the client
// must reach the network only through the session it is given.
#include <iostream>

#include "diagnostics/client/CrashClient.h"
#include "diagnostics/client/CrashRecord.h"

int main() {
    tessaryn_diagnostics::client::CrashClient client;
    const bool started = client.start({});
    client.close();
    std::cout << started << ' ' << tessaryn_diagnostics::client::loadedImages().size() << '\n';
    return started ? 0 : 1;
}

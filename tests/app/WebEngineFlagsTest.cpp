#include "app/AppStartup.h"

#include <gtest/gtest.h>

// The web engine splits its flags at spaces outside double quotes and drops the quotes: the
// sandbox switch is added once, and only an argument that is the switch counts as one.
TEST(WebEngineFlags, TheSandboxSwitchIsAddedUnlessAnArgumentIsIt)
{
    const struct {
        QByteArray flags, expected;
    } cases[] = {
        {"--log-level=3", "--log-level=3 --no-sandbox"},
        {"", " --no-sandbox"},
        {"--no-sandbox --log-level=0", "--no-sandbox --log-level=0"},
        {"--log-level=0  --no-sandbox", "--log-level=0  --no-sandbox"},
        {"\"--no-sandbox\"", "\"--no-sandbox\""},
        // Inside a quoted value the words are not switches of their own.
        {"--user-agent=\"a --no-sandbox b\"", "--user-agent=\"a --no-sandbox b\" --no-sandbox"},
        {"--no-sandboxed", "--no-sandboxed --no-sandbox"},
        // A quote left open would take in what follows it: it is closed first.
        {"--user-agent=\"a b", "--user-agent=\"a b\" --no-sandbox"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(AppStartup::withoutSandbox(c.flags), c.expected) << c.flags.constData();
}

#pragma once

// What the once-per-launch sweep of abandoned web-engine helper processes found and did.
struct WebKitSweepResult {
    int scanned = 0;
    int webkit = 0;
    int abandoned = 0;
    int reaped = 0;
    int forceKilled = 0;
    double freedMB = 0;
    bool skipped = false; // the sweep could not tell which helpers are abandoned and touched none
};

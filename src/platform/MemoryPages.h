#pragma once

// A job's records are many small blocks made on the stages' threads. On a virtual machine every fresh 4 KiB page
// costs a fault that can take tens of microseconds; one heap for all threads, grown in large steps and backed by
// large pages where the system offers them on request, saves most of them. Call once, first thing in main.
namespace MemoryPages {
void preferLargePages();
}

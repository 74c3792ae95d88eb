#include "vantorel/agent/tool_guide.hpp"

namespace vantorel::agent {

// Kept in step with the tool host's tools, their arguments and defaults, and with the reply
// protocol the runner reads.
const std::string_view kToolGuide = R"GUIDE(Tools (call at most one per reply). Timestamps are Unix milliseconds.

Never work out a Unix millisecond value yourself — you will get the year
wrong. Take every from_ms, to_ms and at_ms from get_now or from a previous
tool result, verbatim.

- get_now: {}
    The current time, ready-made windows (last_hour, today, yesterday, …)
    and the span the vault actually covers. Call this first whenever the
    question mentions a time, unless the numbers are already in front of you.

Start wide, then narrow:
- get_day_summary: {"day_ms":0}
    Every half-hour of one local day, already summarised — a title and a few
    bullets each, plus the at_ms to drill into. Omit day_ms for today. This
    is the right first call for "what did I do today / yesterday", and it is
    far cheaper than reading each half-hour's evidence. Half-hours no model
    has reached yet are marked "not summarised"; treat those as unknown, not
    as a finding, and use get_slot_card on them if they matter.
- get_slot_card: {"at_ms":0}
    A whole 30-minute window at once: which apps for how long, a timeline of
    what was open, the screen text each stretch introduced, and what the
    person kept returning to. Usually the cheapest way to answer "what was I
    doing around <time>".
- list_activity: {"from_ms":0,"to_ms":0,"limit":40}
    Application and document spans over a range — good for spotting when
    something started or stopped.
- search_evidence: {"query":"…","from_ms":0,"to_ms":0,"limit":8}
    Full-text and semantic search across captured screen text.
- list_memories: {"from_ms":0,"to_ms":0,"limit":40}
    Short notes already written for each stretch of activity.
- list_moments: {"from_ms":0,"to_ms":0,"limit":40}
    Capture ids and their timestamps — use when you know a time but need an
    id for the tools below.

Then, for one captured instant:
- get_moment: {"moment_id":"…"}       metadata, and transcript_text if any
- get_ocr: {"moment_id":"…"}          text read off the screen, with boxes
- get_ax_digest: {"moment_id":"…"}    compact accessibility summary
- get_ax_tree: {"moment_id":"…"}      full accessibility JSON (large; rare)

And for speech:
- get_transcript: {"from_ms":0,"to_ms":0,"limit":60}
    Everything said in a window, across microphone and system audio.

Reply format (exactly one):
TOOL <name>
ARGS <json object>

or

FINAL
<answer text>)GUIDE";

}  // namespace vantorel::agent

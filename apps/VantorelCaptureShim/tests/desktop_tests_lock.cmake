# Run by CTest after the discovered tests of this directory are known. The runs of the real
# helper share the session's display and sink: some show windows or need none on screen, the
# audio ones play tones and judge what was recorded. They must not overlap one another.
set_tests_properties(
    ProgramTest.CommandLoopWarnsAndStops
    ProgramTest.EndOfInputStopsCleanly
    ProgramTest.ClosedEventReaderEndsTheHelper
    ProgramTest.CaptureScreenReportsStillThenSnapshot
    AudioProgramTest.SegmentsRollOverAndAreReportedBeforeStopped
    AudioProgramTest.ExcludedApplicationInFrontCutsAndWithholdsAudio
    AudioProgramTest.StreamEndedByTheServerStillReportsItsSegments
  PROPERTIES RESOURCE_LOCK vantorel_session_desktop)

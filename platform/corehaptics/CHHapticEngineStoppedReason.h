#pragma once
// Why an engine stopped on its own, as its stopped handler is told.
enum class CHHapticEngineStoppedReason : long {
    AudioSessionInterrupt = 1,
    ApplicationSuspended = 2,
    IdleTimeout = 3,
    NotifyWhenFinished = 4,
    EngineDestroyed = 5,
    GameControllerDisconnect = 6,
    SystemError = -1,
};

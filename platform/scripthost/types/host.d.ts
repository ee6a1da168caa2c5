// Types of what the native host offers a script application.
// Reference it from the bundle's sources: /// <reference path="…/host.d.ts" />

/** A rejection from a native module. */
interface HostNativeError extends Error {
  /** The module's code, or "EUNSPECIFIED". */
  code: string;
  /** The module's message; the platform error's description when none; "Unknown error from a native module" when neither. */
  message: string;
  domain: string;
  /** The platform error's user information (an underlying error becomes {code, message, domain, userInfo}), or null. */
  userInfo: Record<string, unknown> | null;
  /** The native call stack of the rejecting call, innermost first. */
  nativeStackIOS: string[];
}

/** A value as it crosses to native code: what `JSON.stringify` renders (NaN and Infinity as null, functions, symbols and undefined left out of objects and null in arrays, `toJSON` honoured). Throws a TypeError at the call site for cycles, BigInts, lone surrogates, nesting past 256 levels, more than 4,000,000 values, or more than 64 MiB of JSON text in one argument. */
type HostValue = null | boolean | number | string | HostValue[] | { [key: string]: HostValue | undefined };

interface HapticEventParameterDescription {
  parameterID: { rawValue: string };
  /** Absent or not a number counts as 0. */
  value?: number;
}
interface HapticEventDescription {
  eventType: { rawValue: string };
  parameters: HapticEventParameterDescription[];
  /** Seconds from the start of the pattern. */
  relativeTime: number;
  /** Seconds. */
  duration: number;
}
/** A haptic pattern: events that are malformed are skipped on their own. */
interface HapticPatternDescription {
  hapticEvents: HapticEventDescription[];
}

interface HostModules {
  HapticEngine?: {
    getDeviceCapabilities(): Promise<{ supportsAudio: boolean; supportsHaptics: boolean }>;
    /** Resolves true once the pattern plays in a loop; rejects with code "Unable to start player". */
    vibrateInLoop(pattern: HapticPatternDescription | null): Promise<true>;
    /** Resolves true once the pattern starts to play once; rejects with code "Unable to start player". */
    vibrate(pattern: HapticPatternDescription | null): Promise<true>;
    pauseVibration(): void;
    resumeVibration(): void;
    /** Rejects with code "Unable to stop engine". */
    stopVibration(): Promise<true>;
  };
  /**
   * The current controller: the one that connected last, once the module observes. It observes from the
   * first "controllerDidConnect"/"controllerDidDisconnect" listener or startObserving(), whichever comes
   * first. Until then no controller is current: the name is "null" and vibrateInLoop rejects with
   * "Unable to create engine". Only controllers that connect while it observes are announced and become
   * current (in a test, attach controllers after the app listens). When the current
   * controller leaves, none is current until another connects, even if others are still plugged in.
   */
  GamepadVibration?: {
    startObserving(): void;
    /** Calls back once with the current controller's vendor name, or the text "null". */
    getCurrentlyConnectedGamepadName(callback: (name: string) => void): void;
    /**
     * Loops the pattern on the current controller's motors, restarting it every pattern duration (a pattern
     * without a positive duration plays once). The loop stays on that controller when another becomes
     * current; it ends on stopVibration, on the next vibrateInLoop (which plays on the controller current
     * then), or when its controller leaves. Each event drives the heavy (low-frequency) motor at
     * intensity × min(1, 2 × (1 − sharpness)) and the light one at intensity × min(1, 2 × sharpness);
     * overlapping events take the strongest level per motor; a tap lasts 25 ms.
     * Rejects with code "Unable to create engine", "Unable to create haptic pattern", "Unable to create player" or "Unable to start player".
     */
    vibrateInLoop(pattern: HapticPatternDescription | null): Promise<true>;
    /** Rejects with code "Unable to stop engine". */
    stopVibration(): Promise<true>;
  };
  StoreInfo?: {
    /**
     * The storefront's country code; rejects with code "Unable to get AppStore country code" and message "".
     * The first rejection's reason (no BRIVANA_STOREFRONT, a locale without a region) is one "[storekit]" line on stderr.
     */
    getCountryCode(): Promise<string>;
  };
  /** Build configuration values, fixed when the app was built. */
  BuildConfig?: {
    readonly BUGSANG_API_KEY: string;
    readonly FACEBOOK_APP_ID: string;
    readonly FACEBOOK_CLIENT_TOKEN: string;
    readonly FACEBOOK_DISPLAY_NAME: string;
    /** The text "false", not a boolean. */
    readonly IS_TESTING_OR_DEV_VERSION: string;
    readonly AMPLITUDE_KEY: string;
    readonly ADJUST_API_KEY_IOS: string;
    readonly ADJUST_API_KEY_ANDROID: string;
    readonly POSTHOG_KEY: string;
  };
  /**
   * Opened URLs arrive as the event "url" with {url}. Those opened before the first
   * "url" listener is added are held for it, in order (at most 64, the oldest).
   */
  Links?: Record<string, never>;
  LaunchScreen?: {
    hide(): void;
  };
  /**
   * Only in a test-bench run (`Brivana --bundle <path>`): the simulated device.
   * Bad arguments reject with code "Invalid argument". Times are performance.now() milliseconds,
   * counted from the script host's start (before the bundle loads), as performance.now() is.
   * Levels, intensities and sharpnesses in records are the device's single-precision values:
   * 0.2 reads back as Math.fround(0.2), so compare with Math.fround or a tolerance.
   */
  TestBench?: {
    /** The launch setting BRIVANA_TEST_FILTER, "" when unset: a runner runs only the tests whose names contain it. */
    readonly testFilter: string;
    /** Plugs in an SDL virtual gamepad; resolves its id. Rejects "Unable to attach controller" when too many are attached. */
    attachController(options: { name: string; vendorId?: number; productId?: number; rumble?: boolean }): Promise<number>;
    /** Unplugs it; rejects "Unknown controller" for an id not attached. */
    detachController(id: number): Promise<true>;
    /** Every level the controller's motors were told (each 0...1), oldest first; kept after detach for the last 64 controllers detached (an older one rejects with "Unknown controller"). */
    motorRecord(id: number): Promise<{ time: number; low: number; high: number }[]>;
    /** Every event the device's haptic output played, by start; end is null while it plays. */
    hapticRecord(): Promise<{ eventType: string; intensity: number; sharpness: number; start: number; end: number | null }[]>;
    /**
     * Every haptic event felt on that controller's motors (audio events are not felt), by start, with
     * heavy and light: the levels (0...1) the event asks of its heavy and light motors. Rejects as
     * motorRecord does ("Unknown controller"); a bad id rejects with "Invalid argument".
     */
    hapticRecord(id: number): Promise<{
      eventType: string; intensity: number; sharpness: number; start: number; end: number | null; heavy: number; light: number;
    }[]>;
    /**
     * Opens the URL in the app as if another program had. As in a real launch, a URL of a scheme the
     * app's Info.plist does not declare (compared ignoring case) rejects with code "URL refused",
     * the message naming the scheme only. Opened before LaunchScreen.hide(), the URL is held until the
     * launch ends: the promise resolves true at once, and the "url" event follows the hide (a run that
     * ends first says on stderr how many URLs were held and why).
     */
    openURL(url: string): Promise<true>;
  };
  [moduleName: string]: Record<string, unknown> | undefined;
}

interface HostEventBodies {
  GamepadVibration: {
    controllerDidConnect: { controllerName: string | null };
    controllerDidDisconnect: [];
  };
  Links: {
    url: { url: string };
  };
}

interface HostSubscription {
  remove(): void;
}

interface Host {
  /** Native modules by name; an absent module is undefined. Calls are asynchronous. */
  readonly modules: Readonly<HostModules>;
  readonly events: {
    addListener<M extends keyof HostEventBodies, E extends keyof HostEventBodies[M]>(
      moduleName: M, eventName: E, listener: (body: HostEventBodies[M][E]) => void): HostSubscription;
    addListener(moduleName: string, eventName: string, listener: (body?: unknown) => void): HostSubscription;
    listenerCount(moduleName: string, eventName: string): number;
  };
  /** Registers the root component the host runs with its initial properties. */
  registerComponent(name: string, component: (props: { concurrentRoot: boolean } & Record<string, unknown>) => void): void;
  /**
   * Only in a test-bench run (`Brivana --bundle <path>`): ends the app with this exit status
   * (an integer 0...255, default 0; anything else throws a RangeError). The first call wins.
   */
  exit?(status?: number): void;
}

declare const host: Host;

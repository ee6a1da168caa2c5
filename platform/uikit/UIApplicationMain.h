#pragma once
// The application loop.
//
// UIApplicationMain(argc, argv, principalClassName, delegateClassName):
//  1. Binds the main run loop to the calling thread and starts watching for
//     the stop signals (SignalWatcher; before any other thread exists).
//  2. Reads the command line (LaunchArguments): URLs of the schemes the
//     application declares in its Info.plist; others are refused with a
//     message. An Info.plist that is there but unusable declares nothing;
//     a message says why (where its text is not JSON: line and column).
//  3. Claims the per-user URL socket (URLHandoff), which passes on only the
//     declared schemes too. When another instance of the application
//     already runs, hands it the URLs and returns without launching: 0 when
//     it took every URL and no argument was refused, else 1. When the socket
//     can't be had, launches anyway without it.
//  4. Makes the principal class (UIApplication when nil) and the delegate
//     from their registered names (NSClassRegistry); an unknown name is
//     reported and answers 1.
//  5. On the main run loop: calls the delegate's launch callback, then opens
//     the command-line URLs, then URLs handed over meanwhile, in order.
//  6. Runs the main run loop until a stop signal stops it, releases the
//     delegate and answers 0 (a refused argument does not stop a launch).
int UIApplicationMain(int argc, char** argv, const char* principalClassName, const char* delegateClassName);

// Before UIApplicationMain: skip step 3, so this launch neither takes the
// URL socket nor hands its URLs to a running instance (a bundle run as a
// test must run itself, even beside the app).
void UIApplicationDisableURLHandoff();

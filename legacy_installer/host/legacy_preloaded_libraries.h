#ifndef LEGACY_INSTALLER_HOST_LEGACY_PRELOADED_LIBRARIES_H_
#define LEGACY_INSTALLER_HOST_LEGACY_PRELOADED_LIBRARIES_H_

// The Windows libraries that Windows' own libraries load by bare name, on Windows XP, Vista and 7,
// for what the legacy host and brenlo do: a dialog with a progress bar and a message box (user32,
// gdi32, the common controls, themes, text services), a download over HTTPS through the Internet
// settings (WinINet, its proxy detection and dial-up checks, Winsock, SSPI and its security
// packages), a signature check (WinVerifyTrust, crypt32, the cryptographic providers), starting a
// program, and what COM and the shell load when one of these uses them. XP's loader looks in the
// program's folder (a downloads folder) first for every one that is not a known DLL, and the host
// cannot tell it otherwise: it loads each of these from the system folder by full path before
// anything asks for it, and a later load by name finds it in the process. Names that a Windows
// version lacks are skipped there. Libraries that only some versions keep among their known DLLs
// (imm32, lpk, usp10, msctf, wininet, version) are here for the others.
//
// Bare, lower-case file names, in the order the host loads them: a library comes before those that
// load it by name when they start, so that none is asked for by name before its turn. The planting
// test of the legacy installer plants a library under each of them.
inline constexpr const wchar_t* kLegacyPreloadedLibraries[] = {
    // Loaded by user32 by name when it starts (the input method manager): first, since nearly every
    // library below brings user32 in. Then version information, which user32 and the shell use.
    L"imm32.dll", L"version.dll",
    // Complex scripts: gdi32 and user32 load lpk by name when the language packs are on; usp10 is
    // lpk's. Text services: imm32 loads msctf by name.
    L"usp10.dll", L"lpk.dll", L"msctf.dll",
    // Base services: the forwarded targets of advapi32's exports on Windows 7, profiles,
    // compatibility checks when a program starts, side-by-side manifests (the host's names the
    // common controls' version 6), sessions, access lists.
    L"cryptbase.dll", L"cryptsp.dll", L"bcryptprimitives.dll", L"bcrypt.dll", L"msasn1.dll",
    L"sechost.dll", L"ntmarta.dll", L"profapi.dll", L"userenv.dll", L"apphelp.dll", L"sxs.dll",
    L"winsta.dll",
    // Windows: themes (user32 loads uxtheme by name into a themed process), composition,
    // accessibility, and the system folder's common controls (version 5).
    L"dwmapi.dll", L"msimg32.dll", L"uxtheme.dll", L"oleaccrc.dll", L"oleacc.dll",
    L"comctl32.dll",
    // A message box's sound: the drivers that winmm loads by the names in the registry, then winmm.
    L"avrt.dll", L"msacm32.dll", L"msacm32.drv", L"wdmaud.drv", L"midimap.dll", L"winmm.dll",
    // The cryptographic providers that advapi32 loads by the bare names in the registry, then
    // certificates and signatures (crypt32 loads cryptnet by name to build chains).
    L"rsaenh.dll", L"dssenh.dll", L"ncrypt.dll", L"crypt32.dll", L"wintrust.dll", L"cryptnet.dll",
    L"gpapi.dll",
    // SSPI (proxy authentication, TLS): the security packages that secur32 loads by the names in
    // the registry (XP's "SecurityProviders" list among them), the packages first.
    L"msv1_0.dll", L"kerberos.dll", L"negoexts.dll", L"wdigest.dll", L"tspkg.dll", L"pku2u.dll",
    L"credssp.dll", L"msapsspc.dll", L"digest.dll", L"msnsspc.dll", L"schannel.dll",
    L"sspicli.dll", L"secur32.dll",
    // Names, addresses and sockets; dial-up (WinINet loads rasapi32 and sensapi by name to see
    // whether a connection is up); the proxy auto-configuration script (jsproxy, by name); the
    // credentials prompt of a proxy; then WinINet, WinHTTP and URL monikers.
    L"normaliz.dll", L"nsi.dll", L"winnsi.dll", L"iphlpapi.dll", L"dnsapi.dll", L"dhcpcsvc.dll",
    L"dhcpcsvc6.dll", L"mswsock.dll", L"winrnr.dll", L"napinsp.dll", L"pnrpnsp.dll",
    L"nlaapi.dll", L"rtutils.dll", L"tapi32.dll", L"rasman.dll", L"rasapi32.dll", L"sensapi.dll",
    L"jsproxy.dll", L"credui.dll", L"iertutil.dll", L"webio.dll", L"winhttp.dll", L"wininet.dll",
    L"urlmon.dll",
    // COM, when one of these uses it: ole32 loads its catalog and resources by name.
    L"clbcatq.dll", L"comres.dll", L"rpcrtremote.dll",
    // The shell, when one of these uses it.
    L"propsys.dll", L"linkinfo.dll", L"mpr.dll", L"cscapi.dll", L"cscdll.dll", L"ntshrui.dll",
    // Crash reports: what the unhandled-exception filter loads.
    L"dbghelp.dll", L"wer.dll", L"faultrep.dll",
};

#endif  // LEGACY_INSTALLER_HOST_LEGACY_PRELOADED_LIBRARIES_H_

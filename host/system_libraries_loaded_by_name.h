#ifndef HOST_SYSTEM_LIBRARIES_LOADED_BY_NAME_H_
#define HOST_SYSTEM_LIBRARIES_LOADED_BY_NAME_H_

// Windows libraries that Windows' own libraries load by bare name when they need them (delay-loaded
// imports, forwarded exports of known DLLs, plug-ins named in the registry), for the kinds of work the
// installer does: user names and security, the shell and COM, XML, windows, themes and common controls,
// rich edit, images, the network and HTTPS, signatures and hashes, scheduled tasks, sounds, crash
// reports. A library loaded by bare name is looked for in the program's folder first unless the
// process restricts the search; where it cannot (Windows Vista and 7 without the loader update), the
// host loads each of these from the system folder by full path before anything else, and a later
// load by name finds it in the process. The known DLLs of every Windows version are left out: they
// never come from a program's folder (some here are known DLLs on one version but not on another).
// Side-by-side libraries (comctl32 version 6, through the manifest's activation context) are not on
// the list: a load through an activation context goes to the side-by-side store, not to a library of
// that name already in the process. Names that a Windows version lacks are skipped there.
//
// Bare, lower-case file names, in the order the host loads them: a library comes before those that may
// load it by name (when they start, or when their imports are bound), so that none is asked for by name
// before its turn. The DLL planting tests plant a library under each of them.
inline constexpr const wchar_t* kSystemLibrariesLoadedByName[] = {
    // Base services: the forwarded targets of advapi32's exports on Windows 7 (cryptbase, cryptsp,
    // sspicli), access lists (ntmarta loads when a security descriptor is read or set by name),
    // profiles, version information, compatibility, side-by-side manifests, sessions, power and
    // devices.
    L"cryptbase.dll", L"cryptsp.dll", L"bcryptprimitives.dll", L"bcrypt.dll", L"msasn1.dll",
    L"sechost.dll", L"ntmarta.dll", L"authz.dll", L"profapi.dll", L"userenv.dll", L"version.dll",
    L"apphelp.dll", L"sxs.dll", L"winsta.dll", L"wtsapi32.dll", L"powrprof.dll", L"devobj.dll",
    L"cfgmgr32.dll", L"avrt.dll",
    // Windows: themes, window composition, text services, script shaping, accessibility, and the
    // common controls (the system folder's version 5).
    L"uxtheme.dll", L"dwmapi.dll", L"msimg32.dll", L"lpk.dll", L"usp10.dll", L"msctf.dll",
    L"oleaccrc.dll", L"oleacc.dll", L"uiautomationcore.dll", L"comctl32.dll",
    // Accounts and the network browser (netapi32 is split into these on Windows 7).
    L"netutils.dll", L"srvcli.dll", L"wkscli.dll", L"samcli.dll", L"logoncli.dll", L"samlib.dll",
    L"dsrole.dll", L"ntdsapi.dll", L"netapi32.dll",
    // SSPI (proxy and server authentication, TLS) and the security packages it loads by the names in
    // the registry, the packages first.
    L"msv1_0.dll", L"kerberos.dll", L"negoexts.dll", L"wdigest.dll", L"tspkg.dll", L"pku2u.dll",
    L"credssp.dll", L"schannel.dll", L"sspicli.dll", L"secur32.dll",
    // Certificates and signatures.
    L"crypt32.dll", L"wintrust.dll", L"cryptnet.dll", L"rsaenh.dll", L"dssenh.dll", L"ncrypt.dll",
    L"gpapi.dll",
    // Names, addresses, sockets, proxies and dial-up; then WinINet, WinHTTP and URL monikers.
    L"normaliz.dll", L"nsi.dll", L"winnsi.dll", L"iphlpapi.dll", L"dnsapi.dll", L"dhcpcsvc.dll",
    L"dhcpcsvc6.dll", L"mswsock.dll", L"winrnr.dll", L"napinsp.dll", L"pnrpnsp.dll", L"nlaapi.dll",
    L"fwpuclnt.dll", L"rtutils.dll", L"rasman.dll", L"rasapi32.dll", L"sensapi.dll", L"iertutil.dll",
    L"webio.dll", L"winhttp.dll", L"wininet.dll", L"urlmon.dll",
    // COM: its catalog, resources and remote calls; MSXML.
    L"clbcatq.dll", L"comres.dll", L"rpcrtremote.dll", L"xmllite.dll", L"msxml3r.dll", L"msxml3.dll",
    L"msxml6r.dll", L"msxml6.dll",
    // Images: GDI+ and the codecs.
    L"windowscodecs.dll", L"gdiplus.dll",
    // The shell, shortcuts, known folders, file operations and ShellExecute.
    L"propsys.dll", L"linkinfo.dll", L"mpr.dll", L"cscapi.dll", L"ntshrui.dll", L"slc.dll",
    L"thumbcache.dll", L"ieframe.dll", L"shdocvw.dll", L"explorerframe.dll",
    // Rich edit.
    L"msls31.dll", L"riched20.dll", L"riched32.dll", L"msftedit.dll",
    // Scheduled tasks.
    L"taskschd.dll", L"mstask.dll",
    // Sounds (a message box's): the drivers that winmm loads by name, then winmm.
    L"msacm32.dll", L"msacm32.drv", L"wdmaud.drv", L"midimap.dll", L"winmm.dll",
    // Crash reports and stack traces.
    L"dbghelp.dll", L"wer.dll", L"faultrep.dll",
};

#endif  // HOST_SYSTEM_LIBRARIES_LOADED_BY_NAME_H_

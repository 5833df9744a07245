; The Windows installer: the files of the portable ZIP in Program Files (or, for one user,
; in that user's programs folder), a Start-menu shortcut, and an entry in the list of
; installed programs whose uninstaller takes out exactly what was put in.
;
; make-installer.sh defines:
;   VERSION, VERSION4    1.0.0 and 1.0.0.0
;   FILES, UNFILES       the File lines of the program folder, and the Delete and RMDir lines
;                        that take the same files and folders out again
;   SIZE_KB              the size of the installed files, for the list of installed programs
;   ICON, LICENCE        the program's icon, and the copyright as the licence page's text
;   PATH_TOOL            tevrin-path.exe, which adds the install folder to PATH and takes
;                        it out again, reading and writing the value whole (NSIS's own
;                        strings hold 1,024 characters and would cut a longer PATH)
;   OUTFILE              the installer to make
;
; Command line: /S installs or uninstalls silently; /AllUsers (the default for an
; administrator) or /CurrentUser choose where; /D=folder (last) chooses the folder.

Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
ManifestDPIAware true

!define PRODUCT "Tevrin"
!define PUBLISHER "Tevrin Software"
!define COPYRIGHT "Copyright (C) 2026 Tevrin Software"
!define HOMEPAGE "http://www.tevrin.example/"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${PRODUCT}"
!define UNINSTALLER "uninstall.exe"
!define SHORTCUT "$SMPROGRAMS\${PRODUCT}.lnk"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
BrandingText "${PRODUCT} ${VERSION}"

; Everyone's Program Files when the user may write there, else the user's own programs
; folder; an earlier installation's mode and folder are kept.
!define MULTIUSER_EXECUTIONLEVEL Highest
!define MULTIUSER_MUI
!define MULTIUSER_INSTALLMODE_COMMANDLINE
!define MULTIUSER_USE_PROGRAMFILES64
!define MULTIUSER_INSTALLMODE_INSTDIR "${PRODUCT}"
!define MULTIUSER_INSTALLMODE_INSTDIR_REGISTRY_KEY "${UNINSTALL_KEY}"
!define MULTIUSER_INSTALLMODE_INSTDIR_REGISTRY_VALUENAME "InstallLocation"
!define MULTIUSER_INSTALLMODE_DEFAULT_REGISTRY_KEY "${UNINSTALL_KEY}"
!define MULTIUSER_INSTALLMODE_DEFAULT_REGISTRY_VALUENAME "InstallLocation"
!include MultiUser.nsh
!include MUI2.nsh
!include LogicLib.nsh

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING

!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_LICENSE "${LICENCE}"
!insertmacro MULTIUSER_PAGE_INSTALLMODE
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "English"

VIProductVersion "${VERSION4}"
VIFileVersion "${VERSION4}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "LegalCopyright" "${COPYRIGHT}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileDescription" "${PRODUCT} ${VERSION} Setup"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductVersion" "${VERSION}"

Function .onInit
    ; The mode's default folder replaces $INSTDIR, which holds the folder of /D= when given.
    StrCpy $1 $INSTDIR
    !insertmacro MULTIUSER_INIT
    ${If} $1 != ""
        StrCpy $INSTDIR $1
    ${EndIf}
FunctionEnd

Function un.onInit
    !insertmacro MULTIUSER_UNINIT
FunctionEnd

Section "Tevrin" SecProgram
    SectionIn RO
    ; An earlier installation goes first, through its own uninstaller (run in place and
    ; waited for), so that none of its files stay behind, wherever it was installed.
    ReadRegStr $0 SHCTX "${UNINSTALL_KEY}" "InstallLocation"
    ${If} $0 != ""
    ${AndIf} ${FileExists} "$0\${UNINSTALLER}"
        DetailPrint "Removing the installed version from $0"
        ExecWait '"$0\${UNINSTALLER}" /S /$MultiUser.InstallMode _?=$0'
        ; Run in place, the uninstaller cannot take itself out.
        Delete "$0\${UNINSTALLER}"
        RMDir "$0"
    ${EndIf}

    SetOutPath "$INSTDIR"
    !include "${FILES}"
    SetOutPath "$INSTDIR"
    WriteUninstaller "$INSTDIR\${UNINSTALLER}"
    CreateShortcut "${SHORTCUT}" "$INSTDIR\tevrin.exe" "" "$INSTDIR\tevrin.exe" 0 \
        SW_SHOWNORMAL "" "Disguise text by a fixed character-code shift"

    WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\tevrin.exe,0"
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "URLInfoAbout" "${HOMEPAGE}"
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "UninstallString" \
        '"$INSTDIR\${UNINSTALLER}" /$MultiUser.InstallMode'
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "QuietUninstallString" \
        '"$INSTDIR\${UNINSTALLER}" /$MultiUser.InstallMode /S'
    WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "EstimatedSize" ${SIZE_KB}
    WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

; The install folder at the end of PATH, everyone's or the user's as the installation is,
; so that a console finds tevrin-convert. The uninstaller takes it out only when it was
; added here, not when PATH had it already.
Section "tevrin-convert on PATH" SecPath
    Call PathScope
    Pop $1
    InitPluginsDir
    File "/oname=$PLUGINSDIR\tevrin-path.exe" "${PATH_TOOL}"
    nsExec::ExecToLog '"$PLUGINSDIR\tevrin-path.exe" add $1 "$INSTDIR"'
    Pop $0
    ${If} $0 == 0
        WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "AddedToPath" 1
    ${ElseIf} $0 == 1
        DetailPrint "PATH has $INSTDIR already"
    ${Else}
        DetailPrint "PATH left as it was ($0)"
    ${EndIf}
SectionEnd

!macro PATH_SCOPE
    ${If} $MultiUser.InstallMode == "AllUsers"
        Push "machine"
    ${Else}
        Push "user"
    ${EndIf}
!macroend
Function PathScope
    !insertmacro PATH_SCOPE
FunctionEnd
Function un.PathScope
    !insertmacro PATH_SCOPE
FunctionEnd

LangString DESC_SecProgram ${LANG_ENGLISH} "Tevrin and tevrin-convert, with a Start-menu shortcut."
LangString DESC_SecPath ${LANG_ENGLISH} \
    "Add the install folder to PATH, so that a console finds tevrin-convert."
!insertmacro MUI_FUNCTION_DESCRIPTION_BEGIN
    !insertmacro MUI_DESCRIPTION_TEXT ${SecProgram} $(DESC_SecProgram)
    !insertmacro MUI_DESCRIPTION_TEXT ${SecPath} $(DESC_SecPath)
!insertmacro MUI_FUNCTION_DESCRIPTION_END

; Only the files and folders that the installer put in place: a folder goes only when it is
; empty then, so whatever else the user keeps there stays.
Section "Uninstall"
    ReadRegDWORD $0 SHCTX "${UNINSTALL_KEY}" "AddedToPath"
    ${If} $0 == 1
        Call un.PathScope
        Pop $1
        InitPluginsDir
        File "/oname=$PLUGINSDIR\tevrin-path.exe" "${PATH_TOOL}"
        nsExec::ExecToLog '"$PLUGINSDIR\tevrin-path.exe" remove $1 "$INSTDIR"'
        Pop $0
    ${EndIf}
    !include "${UNFILES}"
    Delete "$INSTDIR\${UNINSTALLER}"
    RMDir "$INSTDIR"
    Delete "${SHORTCUT}"
    DeleteRegKey SHCTX "${UNINSTALL_KEY}"
SectionEnd

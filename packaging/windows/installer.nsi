; Brimvale Launcher setup: per-user install into a folder the launcher can
; write (it replaces its own files when it updates), no administrator rights.
;
; Built by packaging/windows/make-installer, which passes these defines:
;   VERSION         product version text, e.g. 1.4.0 or 1.4.0+build.7
;   ICON            .ico of the installer, the uninstaller and the Apps list
;   PACKAGE_DIR     the portable folder the lists below were made from
;   INSTALL_LIST    include file: SetOutPath/File lines for every packaged file
;   UNINSTALL_LIST  include file: Delete per packaged file, RMDir per subfolder
;   OUTFILE         path of the setup .exe to write
;   UNINSTALLER_HOOK optional: a bash script run on the uninstaller makensis
;                   made, before it is packed (it signs it and keeps a copy)
; Source is UTF-8 (makensis -INPUTCHARSET UTF8).

Unicode true
; The launcher is x64 only; a 64-bit stub also sees the 64-bit registry.
Target amd64-unicode

!macro REQUIRE_DEFINE NAME
  !ifndef ${NAME}
    !error "${NAME} is not defined; build with packaging/windows/make-installer"
  !endif
!macroend
!insertmacro REQUIRE_DEFINE VERSION
!insertmacro REQUIRE_DEFINE ICON
!insertmacro REQUIRE_DEFINE PACKAGE_DIR
!insertmacro REQUIRE_DEFINE INSTALL_LIST
!insertmacro REQUIRE_DEFINE UNINSTALL_LIST
!insertmacro REQUIRE_DEFINE OUTFILE

!define PRODUCT_NAME "Brimvale Launcher"
!define PUBLISHER "Brimvale"
!define EXE_NAME "brimvale-launcher.exe"
!define UNINSTALLER "uninstall.exe"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\BrimvaleLauncher"
!define SHORTCUT "$SMPROGRAMS\${PRODUCT_NAME}.lnk"

Name "${PRODUCT_NAME}"
OutFile "${OUTFILE}"
; The setup carries the uninstaller as the hook leaves it, so one signed here
; is the one WriteUninstaller writes on the player's PC.
!ifdef UNINSTALLER_HOOK
  !uninstfinalize 'bash "${UNINSTALLER_HOOK}" "%1"' = 0
!endif
BrandingText "${PUBLISHER}"
RequestExecutionLevel user
ManifestDPIAware true
SetCompressor /SOLID lzma

; /D= on the command line overrides both. A reinstall is offered the folder of
; the current install so that one Apps entry keeps describing one folder.
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT_NAME}"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"

!include "MUI2.nsh"
!include "LogicLib.nsh"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING

!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
; Pages are skipped in silent mode, so a silent install never starts the launcher.
!define MUI_FINISHPAGE_RUN
!define MUI_FINISHPAGE_RUN_FUNCTION StartLauncher
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "Russian"

LangString LauncherRunningInstall ${LANG_RUSSIAN} "${PRODUCT_NAME} сейчас запущен, и его файлы нельзя заменить.$\r$\n$\r$\nЗакройте ${PRODUCT_NAME} и нажмите «Повторить», чтобы продолжить установку, или «Отмена», чтобы прервать её."
LangString LauncherRunningUninstall ${LANG_RUSSIAN} "${PRODUCT_NAME} сейчас запущен, и его файлы нельзя удалить.$\r$\n$\r$\nЗакройте ${PRODUCT_NAME} и нажмите «Повторить», чтобы продолжить удаление, или «Отмена», чтобы прервать его."
LangString LauncherRunningAborted ${LANG_RUSSIAN} "Прервано: ${PRODUCT_NAME} запущен."
LangString NotInstalledHere ${LANG_RUSSIAN} "В папке $INSTDIR нет установленного ${PRODUCT_NAME}."

; Windows refuses to open a running executable for writing, just as it refuses
; to overwrite or delete it, so opening the launcher for append (and writing
; nothing) tells whether it is running without changing the file. Silent runs
; take Cancel at once and end with exit code 2 instead of waiting on a dialog.
!macro ENSURE_LAUNCHER_CLOSED PREFIX MESSAGE
Function ${PREFIX}EnsureLauncherClosed
  ${Do}
    ${IfNot} ${FileExists} "$INSTDIR\${EXE_NAME}"
      Return
    ${EndIf}
    ClearErrors
    FileOpen $0 "$INSTDIR\${EXE_NAME}" a
    ${IfNot} ${Errors}
      FileClose $0
      Return
    ${EndIf}
    MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "$(${MESSAGE})" /SD IDCANCEL IDRETRY retry
    DetailPrint "$(LauncherRunningAborted)"
    SetErrorLevel 2
    Abort
    retry:
  ${Loop}
FunctionEnd
!macroend
!insertmacro ENSURE_LAUNCHER_CLOSED "" LauncherRunningInstall
!insertmacro ENSURE_LAUNCHER_CLOSED "un." LauncherRunningUninstall

Function .onInit
  SetShellVarContext current
FunctionEnd

Function StartLauncher
  SetOutPath "$INSTDIR"
  Exec '"$INSTDIR\${EXE_NAME}"'
FunctionEnd

Section "-${PRODUCT_NAME}" SecLauncher
  Call EnsureLauncherClosed

  ; Overwrites an install already in this folder file by file.
  SetOverwrite on
  !include /CHARSET=UTF8 "${INSTALL_LIST}"

  SetOutPath "$INSTDIR"
  WriteUninstaller "$INSTDIR\${UNINSTALLER}"

  ; The shortcut takes the current output folder as its working folder.
  CreateShortcut "${SHORTCUT}" "$INSTDIR\${EXE_NAME}" "" "$INSTDIR\${EXE_NAME}" 0

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT_NAME}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${EXE_NAME}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ; makensis sums the packaged files of this section, in KB.
  SectionGetSize ${SecLauncher} $0
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

Function un.onInit
  SetShellVarContext current
  ; Everything below deletes relative to $INSTDIR: refuse a folder (say, one
  ; given with _?=) that holds no uninstaller of ours.
  ${IfNot} ${FileExists} "$INSTDIR\${UNINSTALLER}"
    MessageBox MB_OK|MB_ICONSTOP "$(NotInstalledHere)" /SD IDOK
    SetErrorLevel 2
    Quit
  ${EndIf}
FunctionEnd

Section "un.${PRODUCT_NAME}"
  Call un.EnsureLauncherClosed

  ; Only what was installed and what the launcher writes itself: the folder may
  ; hold the player's own files, so it is never removed recursively.
  !include /CHARSET=UTF8 "${UNINSTALL_LIST}"
  Delete "$INSTDIR\last_update.txt"
  Delete "$INSTDIR\version.txt"
  RMDir /r "$INSTDIR\update"
  Delete "$INSTDIR\${UNINSTALLER}"
  RMDir "$INSTDIR"

  Delete "${SHORTCUT}"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"

  ; The single-instance guard's and the update run's lock files carry nothing
  ; once no launcher holds them (one running from another folder holds its
  ; own open, so that one stays, and the folder with it); the session and the
  ; preferences live elsewhere and stay.
  Delete "$LOCALAPPDATA\BrimvaleLauncher\instance-*.lock"
  Delete "$LOCALAPPDATA\BrimvaleLauncher\update-run.lock"
  RMDir "$LOCALAPPDATA\BrimvaleLauncher"
SectionEnd

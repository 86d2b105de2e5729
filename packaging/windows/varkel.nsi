; The Windows installer of varkel, one per architecture, made by makensis
; from a folder holding what the ZIP holds (cmake/WindowsPackage.cmake
; defines VERSION, VERSION4, ARCH (x86 or x64), SOURCE, EXAMPLE and OUTFILE).
; It puts the programs in Program Files (the 32-bit one for x86) and, with
; the "hub service" component or the /SERVICE switch, installs and starts
; varkel-hub as a service reading %ProgramData%\varkel\hub.json, where an
; example goes unless a file is there already. The uninstaller removes the
; programs and the service, and keeps %ProgramData%\varkel.
; Silent: setup.exe /S [/SERVICE] [/D=folder]; uninstall.exe /S.
Unicode true
!if "${ARCH}" == "x64"
  Target amd64-unicode
  !define PROGRAMS "$PROGRAMFILES64"
!else
  Target x86-unicode
  !define PROGRAMS "$PROGRAMFILES32"
!endif

!include "FileFunc.nsh"
!include "LogicLib.nsh"
!include "Sections.nsh"

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Varkel"

Name "Varkel ${VERSION} (${ARCH})"
OutFile "${OUTFILE}"
InstallDir "${PROGRAMS}\Varkel"
RequestExecutionLevel admin
ShowInstDetails show
ShowUninstDetails show

VIProductVersion "${VERSION4}"
VIFileVersion "${VERSION4}"
VIAddVersionKey /LANG=0 "ProductName" "Varkel"
VIAddVersionKey /LANG=0 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "FileDescription" "Varkel ${VERSION} installer (${ARCH})"
VIAddVersionKey /LANG=0 "CompanyName" "Varkel"
VIAddVersionKey /LANG=0 "LegalCopyright" "Varkel"

Page components
Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Section "varkel.exe, varkel-read.exe, the device DLLs and varkel-hub.exe" SecPrograms
  SectionIn RO
  ; A hub service of an earlier install holds its program open.
  ${If} ${FileExists} "$INSTDIR\varkel-hub.exe"
    nsExec::ExecToLog '"$INSTDIR\varkel-hub.exe" service uninstall'
    Pop $0
  ${EndIf}
  SetOutPath "$INSTDIR"
  File "${SOURCE}/varkel.exe"
  File "${SOURCE}/varkel-read.exe"
  File "${SOURCE}/varkel-hub.exe"
  File "${SOURCE}/libposnet.dll"
  File "${SOURCE}/libhlapi.dll"
  File "${SOURCE}/posnet_pl.lng"
  File "${SOURCE}/INSTALL.txt"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "Varkel (${ARCH})"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "Varkel"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section /o "varkel-hub as a Windows service" SecService
  ; ProgramData, not the installing user's AppData.
  SetShellVarContext all
  CreateDirectory "$APPDATA\varkel"
  SetOutPath "$APPDATA\varkel"
  ; A shop's own settings stay as they are.
  SetOverwrite off
  File "/oname=hub.json" "${EXAMPLE}"
  SetOverwrite on
  SetOutPath "$INSTDIR"
  nsExec::ExecToLog '"$INSTDIR\varkel-hub.exe" service install --settings "$APPDATA\varkel\hub.json"'
  Pop $0
  ${If} $0 != 0
    DetailPrint "varkel-hub service install failed ($0)"
    SetErrorLevel 2
    Abort
  ${EndIf}
  nsExec::ExecToLog '"$SYSDIR\sc.exe" start varkel-hub'
  Pop $0
  ${If} $0 != 0
    DetailPrint "the varkel-hub service did not start ($0): see $APPDATA\varkel\varkel-hub.log"
    SetErrorLevel 3
  ${EndIf}
SectionEnd

Function .onInit
  ${GetOptions} $CMDLINE "/SERVICE" $0
  ${IfNot} ${Errors}
    !insertmacro SelectSection ${SecService}
  ${EndIf}
FunctionEnd

Section "Uninstall"
  ${If} ${FileExists} "$INSTDIR\varkel-hub.exe"
    nsExec::ExecToLog '"$INSTDIR\varkel-hub.exe" service uninstall'
    Pop $0
  ${EndIf}
  Delete "$INSTDIR\varkel.exe"
  Delete "$INSTDIR\varkel-read.exe"
  Delete "$INSTDIR\varkel-hub.exe"
  Delete "$INSTDIR\libposnet.dll"
  Delete "$INSTDIR\libhlapi.dll"
  Delete "$INSTDIR\posnet_pl.lng"
  Delete "$INSTDIR\INSTALL.txt"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd

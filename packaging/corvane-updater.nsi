; The Windows installer of the Corvane firmware updater, made on Debian with makensis
; (scripts/package-windows.sh passes VERSION, BUILD_DIR, README, LICENSE, FOLDERS_NOTE and
; OUTFILE).
; It installs both programs into Program Files with a Start-menu entry that starts the
; window in that folder, makes the empty Drivers and QzDoc folders beside them for the
; vendor's files, and registers an uninstaller. /S installs and uninstalls silently.
Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel admin

!define PRODUCT "Corvane Firmware Updater"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\CorvaneFirmwareUpdater"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\${PRODUCT}"
ShowInstDetails show
ShowUninstDetails show

PageEx license
  LicenseText "Where the vendor's files go" "Next"
  LicenseData "${FOLDERS_NOTE}"
PageExEnd
Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Section "Install"
  SetShellVarContext all
  SetOutPath "$INSTDIR"
  File "${BUILD_DIR}\corvane-updater.exe"
  File "${BUILD_DIR}\corvane-update.exe"
  File /oname=README.txt "${README}"
  File /oname=LICENSE.txt "${LICENSE}"
  File /oname=Folders.txt "${FOLDERS_NOTE}"
  ; The programs work from their current folder: Drivers and QzDoc beside them, and the
  ; update writes its temporary files and its lock into QzDoc.
  CreateDirectory "$INSTDIR\Drivers"
  CreateDirectory "$INSTDIR\QzDoc"
  ExecWait '"$SYSDIR\icacls.exe" "$INSTDIR\QzDoc" /grant *S-1-5-32-545:(OI)(CI)M'
  ; The shortcut's working folder is the one SetOutPath named: the program's own.
  CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\corvane-updater.exe"
  WriteUninstaller "$INSTDIR\Uninstall.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  DetailPrint "Put the vendor's Drivers and QzDoc files into $INSTDIR\Drivers and $INSTDIR\QzDoc."
SectionEnd

Section "Uninstall"
  SetShellVarContext all
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  Delete "$INSTDIR\corvane-updater.exe"
  Delete "$INSTDIR\corvane-update.exe"
  Delete "$INSTDIR\README.txt"
  Delete "$INSTDIR\LICENSE.txt"
  Delete "$INSTDIR\Folders.txt"
  ; What the updater itself leaves in QzDoc; the vendor's files stay where they are.
  Delete "$INSTDIR\QzDoc\Versiontemp.rom"
  Delete "$INSTDIR\QzDoc\Comparetemp.rom"
  Delete "$INSTDIR\QzDoc\Update.lock"
  Delete "$INSTDIR\QzDoc\update-progress.json"
  Delete "$INSTDIR\QzDoc\module-pace.json"
  RMDir "$INSTDIR\QzDoc"
  RMDir "$INSTDIR\Drivers"
  Delete "$INSTDIR\Uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd

; The Windows installer: the window, the command line, Qt's libraries and plugins, the
; compiler's runtime libraries and, apart in simulator\, the simulated programmer.
; It installs for the user who runs it, needs no administrator and installs no driver:
; the user puts the vendor's Kestrune.dll into the working folder, Documents\Marrowfen,
; where the Start-menu entry starts the program.
;
; makensis -DVERSION=1.42 -DARCH=x86_64|i686 -DSTAGE=<folder> -DFILES=<list.nsh>
;          -DOUTFILE=<setup.exe> marrowfen.nsi
; STAGE holds the files to install; FILES the uninstaller's Delete and RMDir lines,
; written from the same folder so that it removes exactly what was installed.
Unicode true
!if "${ARCH}" == "x86_64"
    Target amd64-unicode
!else
    Target x86-unicode
!endif
!include "LogicLib.nsh"
!include "x64.nsh"

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Marrowfen"
!define WORK_FOLDER "$DOCUMENTS\Marrowfen"

Name "Marrowfen ${VERSION}"
OutFile "${OUTFILE}"
RequestExecutionLevel user
InstallDir "$LOCALAPPDATA\Programs\Marrowfen"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
SetCompressor /SOLID lzma
ShowInstDetails show

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Function .onInit
!if "${ARCH}" == "x86_64"
    ${IfNot} ${RunningX64}
        MessageBox MB_ICONSTOP "This is the 64-bit Marrowfen; this Windows is 32-bit. Take the i686 installer." /SD IDOK
        Abort
    ${EndIf}
!endif
FunctionEnd

Section
    SetOutPath "$INSTDIR"
    File /r "${STAGE}\*.*"
    WriteUninstaller "$INSTDIR\uninstall.exe"

    ; The Start-menu entry starts the window in the working folder, which loads the
    ; driver library from there.
    CreateDirectory "${WORK_FOLDER}"
    SetOutPath "${WORK_FOLDER}"
    CreateShortCut "$SMPROGRAMS\Marrowfen.lnk" "$INSTDIR\marrowfen.exe" "" "$INSTDIR\marrowfen.exe" 0 \
        SW_SHOWNORMAL "" "NAND programmer tool for the Kestrune programmer (loads Kestrune.dll from Documents\Marrowfen)"

    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "Marrowfen ${VERSION} (${ARCH})"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "Marrowfen"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\marrowfen.exe"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
    Delete "$SMPROGRAMS\Marrowfen.lnk"
    ; Only what was installed: a folder the user chose may hold files of their own.
    !include "${FILES}"
    Delete "$INSTDIR\uninstall.exe"
    RMDir "$INSTDIR"
    RMDir "$LOCALAPPDATA\Programs"  ; made for us when it was not there; kept when in use
    ; The working folder goes only while it is empty: logs, dumps and the vendor's
    ; library stay.
    RMDir "${WORK_FOLDER}"
    DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd

#pragma once
// Printing: a printout draws its pages on a printer device context, which the printer
// runs page by page (no banding). The printer writes PDF files: the file, the paper and
// the resolution are its settings.
#include <memory>
#include <string>

#include "platform/ui/Dc.h"
#include "platform/ui/commdlg/CommonDialog.h"

class TApplication;
class QDialog;
class QPrinter;

inline constexpr int DT_RASPRINTER = 2;

// Print dialog flags.
inline constexpr DWORD PD_ALLPAGES = 0x00000000;
inline constexpr DWORD PD_SELECTION = 0x00000001;
inline constexpr DWORD PD_PAGENUMS = 0x00000002;
inline constexpr DWORD PD_NOSELECTION = 0x00000004;
inline constexpr DWORD PD_NOPAGENUMS = 0x00000008;
inline constexpr DWORD PD_PRINTTOFILE = 0x00000020;
inline constexpr DWORD PD_PRINTSETUP = 0x00000040;
inline constexpr DWORD PD_RETURNDC = 0x00000100;
inline constexpr DWORD PD_ENABLESETUPTEMPLATE = 0x00008000;
inline constexpr DWORD PD_ENABLEPRINTTEMPLATE = 0x00004000;

// Page set-up flags.
inline constexpr DWORD PSD_MARGINS = 0x00000002;
inline constexpr DWORD PSD_INHUNDREDTHSOFMILLIMETERS = 0x00000008;

// Errors a printer reports in its data.
inline constexpr DWORD PDERR_PRINTERNOTFOUND = 0x100B;
inline constexpr DWORD PDERR_CREATEICFAILURE = 0x100A;

class TPrintDC;

class TPrintDialog : public TCommonDialog {
public:
    class TData {
    public:
        DWORD Flags = PD_ALLPAGES;
        DWORD Error = 0;
        int FromPage = -1;  // -1: from the printout's first page
        int ToPage = -1;    // -1: to its last page
        int MinPage = -1;
        int MaxPage = -1;
        int Copies = 1;
        DWORD PageSetupFlags = 0;
        TRect MarginRect;  // in the units PageSetupFlags names
        TSize PaperSize{2100, 2970};  // tenths of a millimetre
        int DotsPerInch = 600;
        std::u16string DriverName = u"PDF";
        std::u16string DeviceName = u"PDF file";
        std::u16string OutputName;    // the file the printer writes
    };

    // A print dialog, or the print set-up dialog when data.Flags has PD_PRINTSETUP.
    TPrintDialog(TWindow* parent, TData& data, const char16_t* title = nullptr);
    ~TPrintDialog() override;

    int Execute() override;
    TData& GetData() const { return m_data; }
    bool ClickOk() override;
    void ClickCancel() override;
    bool IsRunning() const override;
    HWND GetRunningHandle() const override { return m_running; }

private:
    TData& m_data;
    QDialog* m_widget = nullptr;
    HWND m_running = nullptr;
};

class TPrintout {
public:
    explicit TPrintout(const char16_t* title);
    virtual ~TPrintout();
    TPrintout(const TPrintout&) = delete;
    TPrintout& operator=(const TPrintout&) = delete;

    // The DC and page size (device units) of the run that begins; called again for a
    // preview or a printer change.
    virtual void SetPrintParams(TDC* dc, TSize pageSize);
    // Pages are numbered from 1.
    virtual void GetDialogInfo(int& minPage, int& maxPage, int& selFromPage, int& selToPage);
    virtual void BeginPrinting() {}
    virtual void BeginDocument(int startPage, int endPage, unsigned flags);
    virtual bool HasPage(int pageNumber) { return pageNumber == 1; }
    virtual void PrintPage(int page, TRect& rect, unsigned flags) = 0;
    virtual void EndDocument() {}
    virtual void EndPrinting() {}

    const std::u16string& GetTitle() const { return m_title; }
    TDC* GetDC() const { return m_dc; }
    TSize GetPageSize() const { return m_pageSize; }
    bool WantBanding = false;

private:
    std::u16string m_title;
    TDC* m_dc = nullptr;
    TSize m_pageSize;
};

class TPrinter {
public:
    explicit TPrinter(TApplication* app = nullptr);
    virtual ~TPrinter();
    TPrinter(const TPrinter&) = delete;
    TPrinter& operator=(const TPrinter&) = delete;

    // Prints the printout's pages (after the print dialog when prompt is set); false
    // when cancelled or when the file cannot be written, which is reported.
    virtual bool Print(TWindow* parent, TPrintout& printout, bool prompt);
    // The print set-up dialog; its choices become the printer's settings.
    virtual void Setup(TWindow* parent);

    TPrintDialog::TData& GetSetup() { return m_data; }
    DWORD GetError() const { return m_data.Error; }
    // The printable page in device pixels.
    TSize GetPageSize() const;
    // The printer as configured now (not printing), for measuring and preview.
    std::unique_ptr<QPrinter> MakeDevice() const;
    // Where the printer writes unless the settings say otherwise.
    static std::u16string DefaultOutputName();

protected:
    virtual void ReportError(TWindow* parent, TPrintout& printout);

private:
    TApplication* m_app;
    TPrintDialog::TData m_data;
};

// A device context on a printer: drawing goes to the page being printed; without a
// page (measuring, preview) it answers the printer's capabilities only.
class TPrintDC : public TDC {
public:
    explicit TPrintDC(QPrinter& printer, bool drawing = true);
    ~TPrintDC() override;
    bool IsDrawing() const;
    QPrinter& Printer() const { return m_printer; }
    bool NewPage();

private:
    QPrinter& m_printer;
};

// CreateDC for a printer: a device context that answers the named printer's capabilities
// (no page to draw on); null when there is no such printer. The printer here is the PDF
// printer, named by its device name (any case); the driver and port are not looked at.
std::unique_ptr<TDC> CreatePrinterDC(const std::u16string& driver, const std::u16string& device,
                                     const std::u16string& port);
// A device context that answers the capabilities of the printer these settings describe
// (resolution and paper); no page to draw on.
std::unique_ptr<TPrintDC> CreatePrinterDC(const TPrintDialog::TData& settings);

// Draws in a printer's units onto another device context (a preview page), scaled so
// that the printer's page fills the given rectangle; it answers the printer's
// capabilities.
class TPrintPreviewDC : public TDC {
public:
    TPrintPreviewDC(TDC& screen, TPrintDC& printer, const TRect& pageOnScreen);
    ~TPrintPreviewDC() override;
    TPrintDC& GetAttributeDC() const { return m_printer; }

private:
    TPrintDC& m_printer;
};

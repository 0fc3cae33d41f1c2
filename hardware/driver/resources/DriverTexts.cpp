/*
 * Holds the driver's English texts in one table keyed by number, and hands them out by that
 * number. A static object registers the table for the program's module during start-up, and
 * DriverText later builds a string from the same module and the number asked for. The numbers are
 * therefore the only tie between a caller and its text: renumbering a row, or giving its number to
 * another text, changes what callers show without a compile error. The markers %1, %2 and %3 stand
 * where a caller's values go, and their numbers, not their order in the sentence, tell which value
 * is meant: text 19841 uses %2 before %1.
 */
#include "hardware/driver/resources/DriverTexts.h"

#include "platform/resource/Resource.h"

namespace {

// DRAVEX, KYMAR and OEM are the product-name tokens that loading replaces.
constexpr resource::StringResource kDriverTexts[] = {
    // Configuration report.
    {19711, u"The pod configuration file is version %1.\r\n"},
    // Splash texts of the start-up.
    {19713, u"DRAVEX found"},
    {19715, u"Looking for add-on hardware"},
    {19716, u"Checking the data transfer rate"},
    {19718, u"DRAVEX loaded"},
    {19719, u"Updating the DRAVEX"},
    {19720, u"Restarting the DRAVEX"},
    {19721, u"Configuring the DRAVEX"},
    {19722, u"Configuring channels"},
    // Configuration report.
    {19723, u"%1 inputs"},
    {19725, u"1 output"},
    {19726, u"%1 outputs"},
    {19727, u"Mains frequency: %1 Hz"},
    {19728, u"Mains frequency: not determined"},
    {19729, u"%1 IIC accesses"},
    {19730, u"No Pods connected to %1"},
    {19731, u"Pods connected to %1"},
    {19732, u"Pod expander found providing 1 Pod input"},
    {19733, u"Pod expander found providing %1 Pod inputs"},
    {19734, u"Pod expander found providing 1 extra Pod input"},
    {19735, u"Pod expander found providing %1 extra Pod inputs"},
    {19736, u"No front-ends connected to %1"},
    {19737, u"Front-ends connected to %1"},
    // Names of channels, inputs, outputs and the stimulator.
    {19738, u"Input %1"},
    {19739, u"Output %1"},
    {19740, u"&Stimulator"},
    {19741, u"Input %1"},
    {19742, u"&Input Amplifier"},
    // The start-up scan's message boxes.
    {19747, u"%1 is not supported by this version of KYMAR."},
    {19748, u"Unsupported OEM Unit"},
    {19749, u"Failed to Load the DRAVEX"},
    {19750, u"KYMAR cannot connect to the DRAVEX. Switch the DRAVEX off and on again, and press the Scan "
            u"button when it is on."},
    {19751, u"An internal error occurred (%1). Switch the DRAVEX off and on again and press the Scan button "
            u"when it is on. If the problem persists, contact your distributor."},
    {19752, u"KYMAR failed to connect to the DRAVEX. Check that the DRAVEX is connected and working. If the "
            u"problem persists, switch the DRAVEX off and on again, and press the Scan button when it is on."},
    // Front ends and pods.
    {19753, u"The pod driver cannot be loaded."},
    {19754, u"Pod Driver Error"},
    {19755, u"The front-end at position %1 of the IIC chain is not supported by this version of KYMAR."},
    {19756, u"The %1 front-end is not supported by this version of KYMAR."},
    {19757, u"Unsupported Front-end"},
    {19760, u"%1 uses an early ROM version. Please contact your OEM dealer."},
    {19761, u"KYMAR: ROM Too Old"},
    {19762, u"Pods need a simple hardware upgrade of this DRAVEX. Please contact your OEM dealer."},
    {19763, u"Hardware Update Required"},
    // Start-up failures of the unit.
    {19787, u"No instance can be created in the DRAVEX."},
    {19789, u"Communication error with the DRAVEX: failed to get the DRAVEX system information."},
    {19790, u"Communication error with the DRAVEX: failed to get the DRAVEX free memory size."},
    {19791, u"Updating the DRAVEX failed (Xilinx update). Switch the DRAVEX off and on again, then click Scan "
            u"in the next dialog. If the problem persists, contact your OEM dealer."},
    {19792, u"Error %1: the file %2 is too old or damaged. Please reinstall KYMAR."},
    {19793, u"Error %1: the file %2 is damaged. Please reinstall KYMAR."},
    {19794, u"No suitable DRAVEX S enabler file was found. Please reinstall KYMAR."},
    {19795, u"The DRAVEX S enabler resource file is too old or damaged. Please reinstall KYMAR."},
    {19796, u"Hardware error: no analog channels were found."},
    {19798, u"Unable to find an appropriate DRAVEX Enabler file or experienced a problem applying the enabler."
            u"\n\nTry unplugging and replugging the USB connector and then click the Scan button. If that fails "
            u"then reinstall KYMARFORWINDOWS using the original install disks."},
    // SCSI link errors, kinds 14 to 21, then the unknown one.
    {19799, u"SCSI host adapter not found."},
    {19800, u"The ASPI support-information procedure was not found."},
    {19801, u"The ASPI command procedure was not found."},
    {19802, u"Bad reply from the wait for completion."},
    {19803, u"The SCSI request returned a bad host-adapter status."},
    {19804, u"The SCSI request returned a bad target status."},
    {19805, u"SCSI check-condition error."},
    {19806, u"Error in the SCSI condition."},
    {19807, u"Unknown SCSI error."},
    {19808, u"Bad SCSI error code."},
    {19809, u"SCSI ID %1 on host adapter %2 (%3)"},
    // USB link errors, kinds 14 to 17.
    {19810, u"The USB connection was lost."},
    {19811, u"The USB message transfer buffer is too small."},
    {19812, u"Abnormal USB message length."},
    {19813, u"Unknown USB error."},
    {19814, u"Invalid error code."},
    {19815, u"%1 (Serial No: %2)"},
    // Connection errors, kinds 0 to 13, and one never selected.
    {19818, u"Processing ended normally."},
    {19819, u"Unknown error state."},
    {19820, u"Bad processing command."},
    {19821, u"Error while waiting for processing to finish or abort."},
    {19822, u"Bad unit command."},
    {19823, u"Timed out waiting for processing to finish or abort."},
    {19824, u"The unit command failed."},
    {19825, u"Processing error."},
    {19826, u"Processing returned a bad status."},
    {19827, u"Invalid driver command type."},
    {19828, u"The driver is not loaded."},
    {19829, u"Driver procedure not found. Check the driver version."},
    {19830, u"The driver is busy."},
    {19831, u"The DRAVEX is in use by another application."},
    {19832, u"Unknown connection error."},
    {19833, u"Invalid error code."},
    {19837, u"Invalid error code."},
    // User texts of the recorded error. The two closing pleas follow a body and begin with
    // their own paragraph break.
    {19838, u"The DRAVEX cannot process data fast enough with the current settings. Lower the sampling rate, "
            u"reduce the number of computed inputs or turn some inputs off."},
    {19839, u"No inputs are turned on."},
    {19840, u"Stimulator set-up error. Check that the pulse width is not too large for the frequency."},
    {19841, u"The DRAVEX cannot be set up because of an internal error: error %2 occurred while trying %1."},
    {19842, u"The pulse rate cannot be 0."},
    {19843, u"There is not enough buffer space for sampling. Increase the swap space."},
    {19844, u"There is not enough buffer space for sampling. The disk may be nearly full."},
    {19845, u"The RMS smoothing time of channel %1 is too large for the sampling rate. Lower the sampling rate "
            u"or the smoothing time."},
    {19846, u"The absolute-value smoothing time of channel %1 is too large for the sampling rate. Lower the "
            u"sampling rate or the smoothing time."},
    {19847, u"There is a problem communicating with the DRAVEX."},
    {19848, u"There is a problem communicating with the DRAVEX. The USB cable may be unplugged, or the DRAVEX "
            u"is off or has crashed. Check this and restart KYMAR."},
    {19849, u"The sampling rate is too high for the current configuration. To sample, lower the sampling "
            u"rate."},
    {19850, u"The sampling rate is too high for the current configuration. To sample, lower the sampling rate "
            u"or reduce the number of channels."},
    {19851, u"The sampling rate is too high for the current configuration. To sample, lower the sampling rate, "
            u"or connect the DRAVEX through SCSI rather than USB."},
    {19852, u"The sampling rate is too high for the current configuration. To sample, lower the sampling rate, "
            u"reduce the number of channels, or connect the DRAVEX through SCSI rather than USB."},
    {19853, u"The input sampler is already in use."},
    {19854, u"The sampling rate is too fast."},
    {19855, u"Wrong sampling speed."},
    // Start-up report lines.
    {19857, u"Transfer rate: %1 per second\r\n"},
    {19858, u"Transfer rate calculation failed.\n"},
    {19859, u"Total RAM: %1 KB\r\nFree RAM: %2 KB\r\n"},
    {19860, u"Firmware version: %1\r\n"},
    {19861, u"Firmware revision not available"},
    {19862, u"The sampling rate is too high for the number of inputs turned on. Turn some inputs off or lower "
            u"the sampling rate."},
    {19864, u"Connection type: USB v%1\r\n"},
    {19867, u"Input"},
    {19872, u"%1 version: %2\r\n"},
    {19873, u"Stimulator %1"},
    {19875, u"Unsupported DRAVEX: %1 needs a newer version of KYMAR."},
    {19876, u"The DRAVEX is already sampling."},
    {19877, u"Sampling speed problem (eUnframable). Try another sampling speed."},
    {19878, u"The pulse width is too large for the pulse rate."},
    {19879, u"Because of an internal sampling limit the DRAVEX cannot sample. Changing the sampling speed, "
            u"input calculations or input filters may help."},
    {19881, u"Restarting the DRAVEX"},
    {19883, u"%1s per small packet transfer\r\n"},
    {19884, u"Connection type: USB v%1 (most compatible)\r\n"},
    {19885, u"Connection type: USB v%1 (fastest)\r\n"},
    {19886, u"Communication rate: %1 per second\r\n"},
    {19887, u"The current sampling rate and trigger settings do not allow sampling. Please check them."},
    {19891, u"\n\nPlease record the sequence of operations that led to this problem, together with the error "
            u"information above, and contact your OEM dealer."},
    {19892, u"\n\nTo correct the problem, repeat the operation. If that fails, save your files if needed, quit "
            u"KYMAR, switch the DRAVEX off, switch it on again after 10 seconds and start KYMAR."},
    {19894, u"Using debug DRAVEX enabler"},
    {19895, u"Both a debug version and a non-debug version of the DRAVEX enabler file are present. The debug "
            u"version will be used. To use the non-debug version of the enabler file remove the 'Dravex Blue "
            u"Debug.enabler' file from the 'Essential Files' folder."},
};
// Registers the table as a side effect of construction, so nothing refers to this object by name
// and it must not be removed as unused. It is built during static initialization, whose order
// between source files is not fixed, so an initializer of another file can't count on these texts
// being registered. The table itself is constexpr: it is complete before this constructor runs and
// lasts as long as the program. Module and language belong to the whole table, so a new text needs
// only a row with an unused number, while another language needs a registration of its own.
const resource::StringTableRegistration kDriverTextRegistration(resource::ProgramModule(),
                                                                MAKELANGID(LANG_ENGLISH, SUBLANG_DEFAULT),
                                                                kDriverTexts);

} // namespace

// The module must be the one the table was registered for. The caller fills the numbered markers
// and chooses between singular and plural rows, such as 19725 for one output and 19726 for other
// counts. Line ends differ from row to row: 19711 brings its own, while 19730 has none, so a
// report that prints "No Pods connected to Dravex 4" and a blank line has to add both line ends
// itself. Check the row before adding or dropping a line end at a call, since the report tests
// compare the text exactly.
Kel::String DriverText(UINT id) { return Kel::String(resource::ProgramModule(), id); }

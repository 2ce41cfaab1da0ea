/*
 * Builds a fixed-size search box as children of this window: a background, a focus highlight, a
 * search button, an editable text field and two grey prompts. Setup must run first; until then
 * m_text is null and DrawChildren draws the children as a plain window does. When input in the
 * field finishes, the box fires button_clicked with the button as sender and drops focus, so
 * listeners see the same event for both. SetOnline only records the state and asks for a redraw;
 * DrawChildren then decides, on each draw, whether the highlight and which prompt are drawn.
 */
#include "screens/widgets/wsearcheditbox.h"

#include "toolkit/controls/wbtn.h"
#include "toolkit/controls/wimage.h"
#include "toolkit/controls/wtext.h"
#include "toolkit/resmgr/d3dresMgr.h"
#include "toolkit/widgets/InputState.h"
#include "toolkit/widgets/WidgetRegistry.h"

namespace {

constexpr float Width = 155;
constexpr float Height = 19;
constexpr float ButtonSize = 16;
constexpr float ButtonFromRight = 15;
// The field starts inside the background's left border and stops 4 px short
// of the button: 8 + 4 + 16 + 15 narrower than the box (112 px at 155).
constexpr float FieldX = 8;
constexpr float FieldLess = FieldX + 4 + ButtonSize + ButtonFromRight;
constexpr float FieldY = 2;
constexpr float FieldHeight = 14;
constexpr UI::Borders BackgroundBorders{10, 5, 5, 5};
// The box is light: what the user types is the screens' dark ink, as in every
// field on a light plate; the prompt over the empty box stays grey.
constexpr UI::fcolor TypedText{31, 31, 31};
constexpr UI::fcolor PromptText{150, 150, 150};

std::u16string text_of(int id)
{
    UI::d3dresMgr* manager = UI::d3dresMgr::Instance();
    return manager ? manager->LoadText(id) : std::u16string();
}

}  // namespace

wsearcheditbox::wsearcheditbox(std::string name) : UI::window(std::move(name)) {}

void wsearcheditbox::Setup()
{
    SetSize(Width, Height);
    m_background = new UI::wimage("widget-searchcombobox-background");
    m_background->SetPicture("search_bk", BackgroundBorders);
    AddChild(m_background);
    m_background->SetSizeRule(3, 1, 10, Height);
    m_highlight = new UI::wimage("widget-searchcombobox-highlightbackground");
    m_highlight->SetPicture("search_highlightbk", BackgroundBorders);
    m_highlight->SetPos(-3, -3);
    AddChild(m_highlight);
    m_highlight->SetSizeRule(3, 1, 4, 25);
    // It stays hidden; DrawChildren calls its Draw itself, before the other children, only while
    // the text field has focus.
    m_highlight->Show(false);

    m_button = new UI::wbtn("widget-searcheditbox-btn");
    m_button->SetSkin("btnsearch", "btnsearch", "btnsearch", "btnsearch");
    m_button->SetSize(ButtonSize, ButtonSize);
    AddChild(m_button);
    // 15 px from the right edge and centred down the box: (19 - 16) / 2 = 1.5 px from the top.
    m_button->SetPosRule(2, 1, ButtonFromRight, (Height - ButtonSize) / 2);
    // Registered under 224 and the field under 225 so other code can find them by id.
    UI::RegisterWidget(m_button->GetName(), 224, m_button);

    m_text = new UI::wtext("widget-searcheditbox-text");
    m_text->SetFont("font_a12");
    m_text->SetColor(TypedText);
    m_text->SetEditable(true);
    m_text->SetPos(FieldX, FieldY);
    m_text->SetHeight(FieldHeight);
    AddChild(m_text);
    m_text->SetSizeRule(3, 1, FieldLess, FieldHeight);
    m_text->GetEvent("wtext_input_finish", true)->Subscribe(&wsearcheditbox::OnInputFinish, this);
    UI::RegisterWidget(m_text->GetName(), 225, m_text);

    // Both prompts are children placed over the field, but are drawn only by hand in DrawChildren.
    m_prompt = MakePrompt("widget-searcheditbox-prompttext", 5102);
    m_offline = MakePrompt("widget-searcheditbox-prompttextoffline", 5104);
    UpdateLayout();
}

UI::wtext* wsearcheditbox::MakePrompt(const char* name, int text_id)
{
    auto* prompt = new UI::wtext(name);
    prompt->SetFont("font_a12");
    prompt->SetColor(PromptText);
    prompt->SetMouseTransparent(true);
    prompt->SetPos(FieldX, FieldY);
    prompt->SetHeight(FieldHeight);
    AddChild(prompt);
    prompt->SetSizeRule(3, 1, FieldLess, FieldHeight);
    prompt->SetText(text_of(text_id).c_str());
    // Hidden so the normal child pass never draws it; DrawChildren draws at most one prompt at a
    // time.
    prompt->Show(false);
    return prompt;
}

void wsearcheditbox::SetOnline(bool online)
{
    m_online = online;
    // The state is used on the next draw, so a redraw is asked for here.
    Invalidate();
}

bool wsearcheditbox::OnInputFinish(UI::EventArgs&)
{
    UI::EventArgs clicked;
    // The button as sender makes finishing input look to listeners exactly like a click on the
    // button.
    clicked.sender = m_button;
    FireEvent("button_clicked", clicked);
    // Dropping focus lets the next draw hide the highlight and, if the field is empty, show the
    // prompt again.
    UI::SetFocusedWidget(nullptr);
    return true;
}

void wsearcheditbox::DrawChildren()
{
    if (m_text == nullptr) {
        UI::window::DrawChildren();
        return;
    }
    // Offline the field cannot keep focus: it loses it on the next draw, so no highlight is drawn
    // while offline.
    if (!m_online && UI::GetFocusedWidget() == m_text) UI::SetFocusedWidget(nullptr);
    const bool focused = UI::GetFocusedWidget() == m_text;
    if (focused) m_highlight->Draw();
    UI::window::DrawChildren();
    // The offline prompt is drawn whatever the field holds; online the other prompt is drawn only
    // over an empty field without focus.
    if (!m_online)
        m_offline->Draw();
    else if (!focused && m_text->GetText().empty())
        m_prompt->Draw();
}

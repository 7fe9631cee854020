package client

// The result JSON of a verification, as docs/schema/verify-result.v1.json gives it. Byte arrays are
// upper-case hex strings, as in the JSON; dates are kept as the service writes them.

// Result is the appraisal of one quote.
type Result struct {
	SchemaVersion    int             `json:"schemaVersion"`
	Accepted         bool            `json:"accepted"`
	DecisionClass    string          `json:"decisionClass"` // ACCEPTED, NOT_ACCEPTED or UNTRUSTWORTHY
	Reasons          []Reason        `json:"reasons"`
	CheckDate        string          `json:"checkDate"`
	CheckDateSeconds int64           `json:"checkDateSeconds"`
	Enclave          EnclaveOutputs  `json:"enclave"`
	Quote            *DecodedQuote   `json:"quote"` // nil when the quote is too short to hold its fields
	Policy           Policy          `json:"policy"`
	PolicyDigest     string          `json:"policyDigest"`
	TrustAnchor      TrustAnchor     `json:"trustAnchor"`
	Diagnosis        []DiagnosisNote `json:"diagnosis"`
	Nonce            *string         `json:"nonce,omitempty"`
	ToolVersion      string          `json:"toolVersion"`
}

// Reason is one reason of a refusal; Expected and Found are empty when the reason has none.
type Reason struct {
	Code     string `json:"code"`
	Message  string `json:"message"`
	Expected string `json:"expected,omitempty"`
	Found    string `json:"found,omitempty"`
}

// EnclaveOutputs are the verification enclave's answers as it gave them.
type EnclaveOutputs struct {
	Result                     string        `json:"result"`
	ResultCode                 uint32        `json:"resultCode"`
	Verdict                    string        `json:"verdict"`
	VerdictCode                uint32        `json:"verdictCode"`
	CollateralExpirationStatus *int          `json:"collateralExpirationStatus"` // nil: not computed
	Supplemental               *Supplemental `json:"supplemental"`
}

// Supplemental is the enclave's supplemental record of a completed verification.
type Supplemental struct {
	Version                  int    `json:"version"`
	EarliestIssueDate        string `json:"earliestIssueDate"`
	EarliestIssueDateSeconds int64  `json:"earliestIssueDateSeconds"`
	TcbLevelDate             string `json:"tcbLevelDate"`
	TcbLevelDateSeconds      int64  `json:"tcbLevelDateSeconds"`
	PckCrlNumber             uint64 `json:"pckCrlNumber"`
	RootCaCrlNumber          uint64 `json:"rootCaCrlNumber"`
	TcbEvaluationDataNumber  uint64 `json:"tcbEvaluationDataNumber"`
	RootKeyID                string `json:"rootKeyId"`
	Ppid                     string `json:"ppid"`
	CPUSvn                   string `json:"cpuSvn"`
	PceSvn                   uint16 `json:"pceSvn"`
	PceID                    string `json:"pceId"`
}

// DecodedQuote holds the quote's header and the attested enclave's report body, read from the quote's
// bytes; Trustworthy says whether the verification vouches for them.
type DecodedQuote struct {
	Trustworthy bool        `json:"trustworthy"`
	Header      QuoteHeader `json:"header"`
	Body        ReportBody  `json:"body"`
}

type QuoteHeader struct {
	Version            uint16 `json:"version"`
	AttestationKeyType uint16 `json:"attestationKeyType"`
	QeSvn              uint16 `json:"qeSvn"`
	PceSvn             uint16 `json:"pceSvn"`
	QeVendorID         string `json:"qeVendorId"`
	UserData           string `json:"userData"`
}

type ReportBody struct {
	CPUSvn     string `json:"cpuSvn"`
	MiscSelect string `json:"miscSelect"`
	Attributes string `json:"attributes"`
	MrEnclave  string `json:"mrEnclave"`
	MrSigner   string `json:"mrSigner"`
	IsvProdID  uint16 `json:"isvProdId"`
	IsvSvn     uint16 `json:"isvSvn"`
	ReportData string `json:"reportData"`
}

// Policy has the members of a policy file; in a Result it is the policy applied, in its canonical form.
// In a request, the members set add conditions to the service's policy.
type Policy struct {
	Version                int      `json:"version,omitempty"`
	MrEnclave              []string `json:"mrEnclave,omitempty"`
	MrSigner               []string `json:"mrSigner,omitempty"`
	IsvProdID              *uint16  `json:"isvProdId,omitempty"`
	MinIsvSvn              *uint16  `json:"minIsvSvn,omitempty"`
	Attributes             string   `json:"attributes,omitempty"`
	MiscSelect             string   `json:"miscSelect,omitempty"`
	ReportData             string   `json:"reportData,omitempty"`
	AcceptVerdicts         []string `json:"acceptVerdicts,omitempty"`
	AllowExpiredCollateral *bool    `json:"allowExpiredCollateral,omitempty"`
}

// TrustAnchor says which root the service trusts; Problem is set when its file could not be read.
type TrustAnchor struct {
	Known      bool   `json:"known"`
	File       string `json:"file"`
	Subject    string `json:"subject,omitempty"`
	SHA256     string `json:"sha256,omitempty"`
	SampleRoot bool   `json:"sampleRoot,omitempty"`
	Problem    string `json:"problem,omitempty"`
}

// DiagnosisNote explains one item of a failed verification.
type DiagnosisNote struct {
	Item        string `json:"item"`
	File        string `json:"file"`
	Status      string `json:"status"`
	Explanation string `json:"explanation"`
	Hint        string `json:"hint,omitempty"`
}
